/*
 * Takes help and usage text apart by layout alone: a blank line ends a list or paragraph,
 * indentation tells a new entry from a continuation, and two blanks part a term from its text.
 * man_pages.cpp turns the results into roff, so a change to the layout of the help changes what is
 * found here. Nothing is kept between calls, and a heading or paragraph that is not there gives an
 * empty result, not an error.
 */
#include "cli/help_text.h"

#include <sstream>

namespace tool {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// npos when the line is empty or all blanks; callers rule that out before using it as a position.
size_t Indent(const std::string& line) { return line.find_first_not_of(' '); }

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Strips any number of marks from both ends: "[--page" gives "--page" and "N]" gives "N". Marks
// inside the word stay.
std::string Unbracketed(std::string word) {
    while (!word.empty() && (word.front() == '[' || word.front() == '(')) word.erase(0, 1);
    while (!word.empty() && (word.back() == ']' || word.back() == ')' || word.back() == ',')) word.pop_back();
    return word;
}

bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-' && word != "-"; }

// "TERM   text" from indent on: the term ends at the first run of two blanks.
HelpEntry EntryAt(const std::string& line, size_t indent) {
    // In "  --page N        only page N" the indent is 2 and the gap 10, so the term is the 8
    // characters "--page N"; its single blank does not end it.
    const size_t gap = line.find("  ", indent);
    HelpEntry entry;
    entry.term = line.substr(indent, gap == std::string::npos ? std::string::npos : gap - indent);
    if (gap != std::string::npos) entry.text = line.substr(line.find_first_not_of(' ', gap));
    return entry;
}

}  // namespace

std::vector<HelpEntry> HelpSection(const std::string& help, const std::string& heading) {
    std::vector<HelpEntry> entries;
    bool inside = false;
    size_t termIndent = 0;
    for (const std::string& line : Lines(help)) {
        if (!inside) {
            inside = line == heading;
            continue;
        }
        if (line.find_first_not_of(' ') == std::string::npos) break;
        size_t indent = Indent(line);
        // A line no deeper than the latest term starts a new entry; a deeper one continues the
        // entry before it.
        if (entries.empty() || indent <= termIndent) {
            // "  TERM   text": the term ends at the first run of two blanks.
            termIndent = indent;
            entries.push_back(EntryAt(line, indent));
        } else {
            HelpEntry& last = entries.back();
            last.text += (last.text.empty() ? "" : "\n") + line.substr(indent);
        }
    }
    return entries;
}

std::vector<HelpEntry> OptionEntries(const std::string& help) {
    std::vector<HelpEntry> entries;
    size_t termIndent = std::string::npos;
    for (const std::string& line : Lines(help)) {
        size_t indent = Indent(line);
        if (indent == std::string::npos || indent == 0) {
            termIndent = std::string::npos;
            continue;
        }
        // A dash followed by a blank is a list bullet, not an option.
        if (line[indent] == '-' && line.size() > indent + 1 && line[indent + 1] != ' ') {
            termIndent = indent;
            entries.push_back(EntryAt(line, indent));
        } else if (termIndent != std::string::npos && indent > termIndent) {
            // The indent is dropped so that RoffBlock fills these lines as a paragraph instead of
            // keeping them verbatim.
            entries.back().text += "\n" + line.substr(indent);
        } else {
            termIndent = std::string::npos;
        }
    }
    return entries;
}

std::string HelpParagraph(const std::string& help, const std::string& start) {
    std::string paragraph;
    bool inside = false;
    for (const std::string& line : Lines(help)) {
        if (!inside && line.rfind(start, 0) != 0) continue;
        if (line.empty()) break;
        inside = true;
        paragraph += (paragraph.empty() ? "" : "\n") + line;
    }
    return paragraph;
}

UsageWords ParseUsage(const VerbRow& row) {
    std::vector<std::string> words = Words(row.usage);
    const std::vector<std::string> name = Words(row.name);
    UsageWords usage;
    // The words after the verb's own ("list", "fleet push").
    size_t at = 0;
    while (at < words.size() && words[at] != name.back()) ++at;
    // Options before the verb's name, such as --db PATH, are skipped; --fleet STORE comes after it
    // and is kept.
    for (size_t i = at + 1; i < words.size(); ++i) {
        std::string word = Unbracketed(words[i]);
        if (word.empty() || word == "or") break;  // "(or merovin --version)" ends the usage
        if (IsOption(word)) {
            std::string value;
            bool closes = words[i].back() == ']';
            // "[--pretty]" closes at once and is a flag; "[--page" is still open, so the next
            // word, "N]", is its value and is consumed here.
            if (!closes && i + 1 < words.size() && !IsOption(Unbracketed(words[i + 1]))) value = Unbracketed(words[++i]);
            usage.options.emplace_back(word, value);
        } else {
            usage.arguments.push_back(word);
        }
    }
    return usage;
}

std::string OptionName(const std::string& term) {
    std::vector<std::string> words = Words(term);
    return words.empty() ? "" : Unbracketed(words[0]);
}

std::string OptionValue(const std::string& term) {
    std::vector<std::string> words = Words(term);
    return words.size() > 1 && !IsOption(Unbracketed(words[1])) ? words[1] : "";
}

}  // namespace tool
