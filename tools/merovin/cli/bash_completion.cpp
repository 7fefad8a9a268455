/*
 * Builds the text of a bash script that completes merovin command lines, from the verb table and
 * the help text. It first gathers the options that take a value, the verb names and a case arm for
 * each verb, then sets these between fixed pieces of shell. Placeholders from the usage lines
 * become kinds (tables, files, dirs, none), which the arms carry and the script's
 * _merovin_complete acts on.
 */
#include "cli/tool_documents.h"

#include "cli/help.h"
#include "cli/help_text.h"
#include "cli/verb_table.h"
#include "library/table_catalog.h"

#include <map>
#include <set>
#include <sstream>

namespace tool {
namespace {

// What a word of this kind completes to: the table keys, files, folders or nothing.
std::string Completion(const std::string& placeholder) {
    // T is compared whole, since a search for it would also hit PATH and STORE; the names below
    // may be part of a longer word, as in OLD.db.
    if (placeholder == "TABLE" || placeholder == "T") return "tables";
    if (placeholder == "DIR") return "dirs";
    for (const char* file : {"FILE", "PATH", "NEW", "STORE", ".db", "BUNDLE"})
        if (placeholder.find(file) != std::string::npos) return "files";
    return "none";
}

// Nothing is escaped, so words must hold no single quote: it would end the shell string early.
std::string Quoted(const std::string& words) { return "'" + words + "'"; }

}  // namespace

std::string BashCompletion() {
    // What each option's value is, from the usage lines and the tool's options list.
    std::map<std::string, std::string> values;
    for (const HelpEntry& entry : OptionEntries(ToolHelp()))
        if (!OptionValue(entry.term).empty()) values[OptionName(entry.term)] = OptionValue(entry.term);
    std::string verbs, fleetVerbs, cases;
    for (const auto& row : Verbs()) {
        std::string name = row.name;
        const UsageWords usage = ParseUsage(row);
        // These come after the tool's own list, so a verb's placeholder replaces the general one
        // for the same option.
        for (const auto& [option, value] : usage.options)
            if (!value.empty()) values[option] = value;
        // Six characters are "fleet" and its blank: "fleet push" is offered as "push".
        if (FamilyOf(row) == VerbFamily::kFleet) fleetVerbs += (fleetVerbs.empty() ? "" : " ") + name.substr(6);
        else verbs += (verbs.empty() ? "" : " ") + name;
        std::string kinds;
        for (const std::string& argument : usage.arguments) kinds += " " + Completion(argument);
        // Kinds keep the argument order: TABLE and FILE give " tables files", and substr(1) drops
        // the leading blank. The name is quoted because a fleet verb's name holds a blank.
        cases += "    " + Quoted(name) + ") options=" + Quoted(OptionNames(row) + " --lib --help") +
                 " arguments=" + Quoted(kinds.empty() ? "" : kinds.substr(1)) + " ;;\n";
    }
    std::string valueCases;
    std::map<std::string, std::string> byKind;
    for (const auto& [option, value] : values) byKind[Completion(value)] += (byKind[Completion(value)].empty() ? "" : "|") + option;
    // Kind none gets an arm too, so that after such an option the script offers nothing rather
    // than the verb's arguments.
    for (const auto& [kind, options] : byKind) valueCases += "    " + options + ") _merovin_complete " + kind + "; return ;;\n";
    std::string tables;
    for (const auto& table : AllTables()) tables += (tables.empty() ? "" : " ") + std::string(table.key);

    // The script counts the positional words before the cursor to pick a kind: with arguments
    // 'tables files' and one word given, kinds[1] is files; past the end it is none. The
    // empty-verb arm does not return, so a word starting with "-" still gets the general options.
    return "# bash completion for merovin: verbs, table keys, options and files.\n"
           "# Made from the tool's verb table by make_documents; edit the tool, not this file.\n"
           "_merovin_complete() {\n"
           "  case $1 in\n"
           "    tables) COMPREPLY=($(compgen -W " + Quoted(tables) + " -- \"$cur\")) ;;\n"
           "    files) COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null ;;\n"
           "    dirs) COMPREPLY=($(compgen -d -- \"$cur\")); compopt -o filenames 2>/dev/null ;;\n"
           "    *) COMPREPLY=() ;;\n"
           "  esac\n"
           "}\n"
           "\n"
           "_merovin() {\n"
           "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "  COMPREPLY=()\n"
           "  if [ \"$COMP_CWORD\" -gt 1 ]; then\n"
           "    case $prev in\n" + valueCases +
           "    esac\n"
           "  fi\n"
           "  # The verb and the positional words before the cursor; options and their values skipped.\n"
           "  local i word verb='' positional=() skip=0\n"
           "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "    word=${COMP_WORDS[i]}\n"
           "    if [ \"$skip\" = 1 ]; then skip=0; continue; fi\n"
           "    case $word in\n"
           "      --*=*) continue ;;\n"
           "      " + [&] {
               // An option listed here makes the loop skip the next word; otherwise the path after
               // --db would be taken for the verb.
               std::string all;
               for (const auto& entry : values) all += (all.empty() ? "" : "|") + entry.first;
               return all;
           }() + ") skip=1; continue ;;\n"
           "      -*) continue ;;\n"
           "    esac\n"
           "    if [ -z \"$verb\" ]; then verb=$word\n"
           "    elif [ \"$verb\" = fleet ] && [ ${#positional[@]} -eq 0 ] && [ \"$word\" != help ]; then verb=\"fleet $word\"\n"
           "    else positional+=(\"$word\"); fi\n"
           "  done\n"
           "  [ \"$verb\" = help ] && { verb=${positional[0]:-}; positional=(); [ -n \"$verb\" ] && [ \"$verb\" != fleet ] && return; }\n"
           "  local options='--db --lib --help --version' arguments=''\n"
           "  case $verb in\n"
           "    '') COMPREPLY=($(compgen -W " + Quoted(verbs + " fleet help") + " -- \"$cur\")) ;;\n"
           "    fleet) COMPREPLY=($(compgen -W " + Quoted(fleetVerbs + " help") + " -- \"$cur\")); return ;;\n" + cases +
           "    *) return ;;\n"
           "  esac\n"
           "  if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"$options\" -- \"$cur\")); return; fi\n"
           "  [ -z \"$verb\" ] && return\n"
           "  local kinds=($arguments)\n"
           "  _merovin_complete \"${kinds[${#positional[@]}]:-none}\"\n"
           "}\n"
           "complete -F _merovin merovin\n";
}

}  // namespace tool
