// The tool's help texts taken apart, for the documents made from them (the
// manual pages, the shell completion), so that those say what `merovin help`
// says and nothing else.
#ifndef MEROVIN_TOOL_HELP_TEXT_H
#define MEROVIN_TOOL_HELP_TEXT_H

#include "cli/verb_table.h"

#include <string>
#include <vector>

namespace tool {

// One entry of a help list: "  --db PATH   the study database ..." gives
// term "--db PATH" and its text, continuation lines joined with a line end.
struct HelpEntry {
    std::string term;
    std::string text;
};

// The entries of the section headed `heading` ("options:") of a help text,
// up to the next blank line.
std::vector<HelpEntry> HelpSection(const std::string& help, const std::string& heading);

// Every entry of a list anywhere in help whose term is an option
// ("  --page N        only page N (from 1), in id order").
std::vector<HelpEntry> OptionEntries(const std::string& help);

// The paragraph of help that starts with `start` ("exit status:"), up to
// the next blank line; "" if none.
std::string HelpParagraph(const std::string& help, const std::string& start);

// The positional arguments and the options of a verb, from its usage line:
// "merovin --db PATH add TABLE [FILE|-]" gives arguments {"TABLE", "FILE|-"};
// options are {"--page", "N"} pairs, the value "" for a flag.
struct UsageWords {
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> options;
};
UsageWords ParseUsage(const VerbRow& row);

// The first word of a help term: "--verbose, -v" gives "--verbose", and its
// value placeholder ("--db PATH" gives "PATH"), "" for a flag.
std::string OptionName(const std::string& term);
std::string OptionValue(const std::string& term);

}  // namespace tool

#endif
