/*
 * Builds the two manual pages as roff text from the verb table and the tool's own help. Page puts
 * the sections together in order; each section function returns a string that starts with its .SH
 * line and ends with a line end, so the next can be appended as it is. One flag, fleet, picks the
 * page, and InPage uses it to give each verb to exactly one of them. Prose is found in the help by
 * its opening words or heading, so rewording those there can empty a part here without an error.
 */
#include "cli/tool_documents.h"

#include "cli/help.h"
#include "cli/help_text.h"
#include "cli/verb_table.h"
#include "library/table_catalog.h"
#include "system/os.h"

#include <cctype>
#include <set>
#include <sstream>

namespace tool {
namespace {

// Text as roff reads it: backslashes, minus signs and a leading dot or quote escaped.
std::string Roff(const std::string& text) {
    // The text is taken to begin a line. A dot or quote there would be read as a request and
    // vanish from the page, so "\&", which prints nothing, goes before it.
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
        lineStart = c == '\n';
    }
    return out;
}

// A help text's lines: plain ones filled as a paragraph, indented ones
// (examples, lists) kept as they stand.
std::string RoffBlock(const std::string& text) {
    // Two leading blanks make a line verbatim. The .nf and .fi requests are written only where the
    // kind changes, and a block that ends verbatim is closed, so whatever follows is filled again.
    // Empty text gives an empty string.
    std::string out;
    bool verbatim = false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        bool indented = line.rfind("  ", 0) == 0;
        if (indented != verbatim) out += indented ? ".nf\n" : ".fi\n";
        verbatim = indented;
        out += Roff(line) + "\n";
    }
    if (verbatim) out += ".fi\n";
    return out;
}

// The values go in unescaped, between quotes, so name, version and date must hold no quotes of
// their own.
std::string Header(const std::string& name, const std::string& version, const std::string& date) {
    return ".\\\" Made from merovin's verb table by make_documents; edit the tool, not this page.\n"
           ".TH " + name + " 1 \"" + date + "\" \"merovin " + version + "\" \"User Commands\"\n";
}

// Whether the verb takes option: --db and --fleet by what it needs, the rest by its option rows.
bool Takes(const VerbRow& row, const std::string& option) {
    // --db and --fleet have no option rows, so FindOption would not find them. For --lib, --help
    // and --version the answer is false, and Options then prints no "Taken by" line.
    if (option == "--db") return NeedsStudy(row.needs);
    if (option == "--fleet") return NeedsFleet(row.needs);
    return FindOption(row, option) != nullptr;
}

// The tool's own verbs, such as version, share the main page with the study verbs.
bool InPage(const VerbRow& row, bool fleet) { return (FamilyOf(row) == VerbFamily::kFleet) == fleet; }

std::string Synopsis(bool fleet) {
    std::string out = ".SH SYNOPSIS\n.nf\n";
    for (const auto& row : Verbs())
        if (InPage(row, fleet)) out += Roff(row.usage) + "\n";
    if (!fleet) out += Roff("merovin fleet VERB --fleet STORE ...   (merovin-fleet(1))") + "\n";
    return out + ".fi\n";
}

std::string Commands(bool fleet) {
    std::string out = ".SH COMMANDS\n";
    for (const auto& row : Verbs()) {
        if (!InPage(row, fleet)) continue;
        // The usage stands on a line of its own because .br breaks before the help body, which
        // would otherwise be filled into it.
        out += ".TP\n.B " + Roff(row.name) + "\n" + Roff(row.usage) + "\n.br\n" + RoffBlock(HelpBody(row));
    }
    return out;
}

// Every option a verb of the page takes, with its value and what the help
// says of it, and the verbs that take it.
std::string Options(bool fleet, const std::string& help) {
    // The order here is the order of preference: the page's help, then the tool's, then each
    // verb's own, since the first description with text wins below.
    std::vector<HelpEntry> described = OptionEntries(help);
    for (const HelpEntry& entry : OptionEntries(ToolHelp())) described.push_back(entry);
    for (const auto& row : Verbs())
        if (InPage(row, fleet))
            for (const HelpEntry& entry : OptionEntries(HelpBody(row))) described.push_back(entry);
    std::vector<std::string> order = {"--lib", "--help"};
    if (!fleet) order.push_back("--version");
    for (const auto& row : Verbs()) {
        if (!InPage(row, fleet)) continue;
        std::istringstream in(OptionNames(row));
        for (std::string option; in >> option;) order.push_back(option);
    }
    std::string out = ".SH OPTIONS\n";
    std::set<std::string> done;
    for (const std::string& option : order) {
        // An option that several verbs share, such as --group, is printed once, where it first
        // comes up.
        if (!done.insert(option).second) continue;
        std::string term = option, text, takers;
        // Entries are compared by first word, so "--verbose, -v" describes --verbose. Once a text
        // is found, later entries change nothing.
        for (const HelpEntry& entry : described)
            if (OptionName(entry.term) == option && text.empty()) term = entry.term, text = entry.text;
        for (const auto& row : Verbs()) {
            if (!InPage(row, fleet) || !Takes(row, option)) continue;
            for (const auto& [name, value] : ParseUsage(row).options)
                if (name == option && term == option && !value.empty()) term = option + " " + value;
            takers += (takers.empty() ? "" : ", ") + std::string(row.name);
        }
        out += ".TP\n.B " + Roff(term) + "\n";
        if (!text.empty()) out += RoffBlock(text);
        if (!takers.empty()) out += ".br\n" + Roff("Taken by: " + takers + ".") + "\n";
    }
    return out;
}

std::string Environment(bool fleet) {
    std::string out = ".SH ENVIRONMENT\n";
    // The heading must match a whole line of the tool's help, or the section has no entries from
    // it.
    for (const HelpEntry& entry : HelpSection(ToolHelp(), "settings (environment):"))
        out += ".TP\n.B " + Roff(entry.term) + "\n" + RoffBlock(entry.text);
    if (fleet) out += ".TP\n.B PGPASSWORD\n" + Roff("the password of a PostgreSQL fleet store whose URL gives none") + "\n";
    return out;
}

// "exit status: 0 done, 1 the operation failed, 2 ..." as a list.
std::string ExitStatus(const std::string& help) {
    std::string paragraph = HelpParagraph(help, "exit status:");
    // With no such paragraph, find gives npos and adding 1 wraps to 0, so the empty string is kept
    // and only the heading is printed.
    paragraph = paragraph.substr(paragraph.find(':') + 1);
    std::string out = ".SH EXIT STATUS\n";
    std::istringstream in(paragraph);
    // Commas part the items, so a meaning must not contain one. From " 1 the operation failed" the
    // blank goes, "1" becomes the term and the rest its text.
    for (std::string item; std::getline(in, item, ',');) {
        size_t start = item.find_first_not_of(" \n");
        if (start == std::string::npos) continue;
        item = item.substr(start);
        if (!item.empty() && item.back() == '.') item.pop_back();
        size_t blank = item.find(' ');
        out += ".TP\n.B " + item.substr(0, blank) + "\n" + Roff(item.substr(blank + 1)) + "\n";
    }
    return out;
}

std::string Files(bool fleet) {
    std::string out = ".SH FILES\n";
    auto entry = [&](const std::string& term, const std::string& text) {
        out += ".TP\n.I " + Roff(term) + "\n" + Roff(text) + "\n";
    };
    // Asked for as if the tool were installed in /usr/bin, so that the page does not depend on
    // where it is built. At least one directory must come back, because the first names the entry.
    const std::vector<std::string> dirs = os::LibraryDirectories("/usr/bin");
    std::string where;
    for (const auto& dir : dirs) where += (where.empty() ? "" : ", then ") + os::FilePath(dir).lexically_normal().string();
    entry(os::FilePath(dirs.front()).lexically_normal().string() + "/" + os::LibraryFileName("merovin"),
          "the library the tool loads (looked for in " + where + " for /usr/bin/merovin; --lib names another " +
              "folder), with " + os::LibraryFileName("tracesink") + " and " + os::LibraryFileName("rowkeeper") +
              " beside it.");
    if (fleet) {
        entry("~/.pgpass", "the password of a PostgreSQL fleet store, when the URL and PGPASSWORD give none.");
        entry("STORE", "an SQLite fleet store, created when missing.");
        return out;
    }
    entry("PATH", "the study database that --db names, created by add and import when missing; the library "
                  "keeps its journal and lock files beside it.");
    entry("$TMPDIR", "the private copy of a study that the reading verbs read (readable only by the user), "
                     "removed when the verb ends.");
    return out;
}

std::string Page(bool fleet, const std::string& version, const std::string& date) {
    const std::string help = fleet ? VerbHelp("fleet") : ToolHelp();
    std::string page = Header(fleet ? "MEROVIN-FLEET" : "MEROVIN", version, date);
    page += ".SH NAME\n";
    page += fleet ? "merovin\\-fleet \\- the studies of many workstations in one store\n"
                  : "merovin \\- look into, fill, move and compare Merovin study databases\n";
    page += Synopsis(fleet);
    page += ".SH DESCRIPTION\n";
    // The help must open with "name: summary". The summary starts two characters after the colon,
    // past the blank, and must not be empty, since its first letter is made a capital.
    std::string first = help.substr(0, help.find("\n\n"));
    std::string summary = first.substr(first.find(':') + 2);
    // toupper is defined only for unsigned char values and EOF, hence the inner cast.
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    page += RoffBlock(summary) + ".PP\n";
    if (fleet) {
        page += RoffBlock(HelpParagraph(help, "STORE is"));
    } else {
        page += RoffBlock(HelpParagraph(help, "Options may")) + ".PP\n";
        page += RoffBlock(HelpParagraph(help, "Reading verbs")) + ".PP\n";
        page += RoffBlock(HelpParagraph(help, "TABLE is one of"));
    }
    page += Commands(fleet);
    page += Options(fleet, help);
    page += Environment(fleet);
    page += ExitStatus(help);
    page += Files(fleet);
    page += ".SH SEE ALSO\n";
    page += fleet ? ".BR merovin (1)\n" : ".BR merovin\\-fleet (1)\n";
    return page;
}

}  // namespace

std::string ManPageTool(const std::string& version, const std::string& date) { return Page(false, version, date); }
std::string ManPageFleet(const std::string& version, const std::string& date) { return Page(true, version, date); }

}  // namespace tool
