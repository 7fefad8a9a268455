/*
 * Holds the one table that describes each verb: the function that runs it, what it needs opened,
 * its options, its usage and its help. main.cpp finds a row by name and calls its function, while
 * the manual pages are made from the same rows, so a change to a row reaches both. The rows are
 * built once and never changed. The functions after the table only search it or turn rows into
 * text, and they keep the table's order in what they return.
 */
#include "cli/verb_table.h"

#include "base/errors.h"
#include "cli/verb_version.h"
#include "fleet/fleet_verbs.h"
#include "study/verbs.h"

#include <algorithm>

namespace tool {
namespace {

#ifdef MEROVIN_HAVE_FLEET
// The rows name their functions through this macro, so the same table compiles with and without
// the fleet code: FLEET_VERB(RunPush) is fleet::RunPush here and FleetNotBuilt in the other build.
#define FLEET_VERB(function) fleet::function
#else
// A build without libpq and SQLite keeps the fleet's rows (their help stays),
// each answering that the fleet is not here.
int FleetNotBuilt(Verb&) {
    // Nothing is opened before this throw, since the function never asks the verb for its fleet.
    // main.cpp catches the error, prints the second string indented as a hint, and ends with the
    // failure status.
    throw ToolError("fleet is not available in this build of merovin", "use a Linux build made with libpq and SQLite");
}
// The argument is dropped, so the fleet functions need not exist at link time. Their option types
// are still used by the rows and must be declared in this build too.
#define FLEET_VERB(function) FleetNotBuilt
#endif

using fleet::BaselineOptions;
using fleet::DriftOptions;
using fleet::HostsOptions;
using fleet::OutliersOptions;
using fleet::PageOptions;
using fleet::PushOptions;
using fleet::ReportOptions;

}  // namespace

// A new verb is a new row here, and its parts must agree with each other. The two numbers after
// the option rows match the positional arguments in the usage: "add TABLE [FILE|-]" has 1 and 2,
// "delete TABLE ID" has 2 and 2. The usage must contain the last word of the name, because
// ParseUsage starts reading after it, and must show a value word after each option that takes one.
// A fleet verb's name is "fleet", one blank and the verb.
const std::vector<VerbRow>& Verbs() {
    // Built at the first call and kept until the program ends, so references and pointers to rows
    // stay valid; FindVerb, FindOption and main.cpp rely on that. Each help text ends with a line
    // end because HelpBody joins the pieces as they are. An option whose help is "" gets no line
    // in the verb's option list, and its verb's text or usage has to explain it. The optional last
    // string is for text that belongs after the options, as in import and fleet push.
    static const std::vector<VerbRow> verbs = {
        {"tables", RunTables, Needs::kSnapshot, NoneGiven<NoOptions>, {}, 0, 0, "merovin --db PATH tables",
         "Lists every table of the study: its key, its SQL table and its row count.\n"},
        {"count", RunCount, Needs::kStudyToRead, NoneGiven<NoOptions>, {}, 1, 1, "merovin --db PATH count TABLE",
         "Prints the number of rows of one table.\n"},
        // A page is one short statement, one moment by itself; the whole table
        // is read from a copy, so that the study is not held while every row is read.
        {"list", RunList, Needs::kStudyToRead, NoneGiven<ListOptions>,
         {{"--page", nullptr, "N", Field<&ListOptions::page, WholeNumber>, "only page N (from 1), in id order",
           nullptr, Needs::kStudyToRead},
          {"--page-size", nullptr, "M", Field<&ListOptions::pageSize, WholeNumber>,
           "rows per page (default 50); implies --page 1", nullptr, Needs::kStudyToRead},
          {"--pretty", nullptr, nullptr, Field<&ListOptions::pretty, Flag>,
           "indented for reading instead of the compact form"}},
         1, 1, "merovin --db PATH list TABLE [--page N] [--page-size M] [--pretty]",
         "Prints the table's list document exactly as the library hands it out.\n"},
        {"add", RunAdd, Needs::kStudyToCreate, NoneGiven<NoOptions>, {}, 1, 2, "merovin --db PATH add TABLE [FILE|-]",
         "Adds the items of a JSON document (from FILE, or standard input) to a table.\n"
         "A list document {\"ROOT\":[{...},...]} goes to Add<TABLE>List, an item\n"
         "document {\"ROOT\":{...}} to Add<TABLE>. `merovin list TABLE` shows the root\n"
         "key and members the table takes. All items are stored in one transaction:\n"
         "if any fails, none is kept. Creates the study if PATH does not exist.\n"},
        {"clear", RunClear, Needs::kStudyToWrite, NoneGiven<NoOptions>, {}, 1, 1, "merovin --db PATH clear TABLE",
         "Deletes every row of a table.\n"},
        {"delete", RunDelete, Needs::kStudyToWrite, NoneGiven<NoOptions>, {}, 2, 2,
         "merovin --db PATH delete TABLE ID",
         "Deletes the row with this id (as `merovin list TABLE` shows it).\n"
         "Fails when the table has no such row.\n"},
        {"export", RunExport, Needs::kSnapshot, NoneGiven<NoOptions>, {}, 0, 1, "merovin --db PATH export [FILE|-]",
         "Writes the whole study as one bundle to FILE (or standard output):\n"
         "  {\"format\":\"merovin-study\",\"version\":1,\"tables\":{\"TerminalInfo\":[...],...}}\n"
         "every table as of one moment of the study. With\n"
         "MEROVIN_BUNDLE_KEY set, the bundle carries an HMAC-SHA256 that import checks.\n"
         "A regular FILE is replaced only once the bundle is complete (through a\n"
         "symbolic link: its target); a FIFO or device is written into, never replaced.\n"},
        {"import", RunImport, Needs::kStudyToCreate, NoneGiven<ImportOptions>,
         {{"--replace", nullptr, nullptr, Field<&ImportOptions::replace, Flag>,
           "empty every table first (in the same transaction), so that\n"
           "the study holds exactly the bundle"},
          {"--allow-older", nullptr, nullptr, Field<&ImportOptions::allowOlder, Flag>,
           "take a signed bundle exported before the last one\n"
           "this study imported (a roll-back)"},
          {"--allow-other-study", nullptr, nullptr, Field<&ImportOptions::allowOtherStudy, Flag>,
           "take a signed bundle of another study"}},
         0, 1, "merovin --db PATH import [FILE|-] [--replace] [--allow-older] [--allow-other-study]",
         "Adds every item of a bundle (from FILE, or standard input) to the study, in\n"
         "one transaction: if any item fails, nothing of the bundle is kept, and the\n"
         "error names the table and the item. Ids are assigned anew by the store.\n",
         "With MEROVIN_BUNDLE_KEY set, a bundle whose MAC is missing or does not\n"
         "match is refused before anything is written, and so is, without those\n"
         "options, a bundle of another study or older than the last one imported\n"
         "(recorded in PATH.merovin-imports). Shows progress on a terminal.\n"
         "Creates the study if PATH does not exist.\n"},
        {"diff", RunDiff, Needs::kSnapshot, NoneGiven<DiffOptions>,
         {{"--verbose", "-v", nullptr, Field<&DiffOptions::verbose, Flag>, "print those items too"}}, 1, 1,
         "merovin --db PATH diff OTHER_PATH [--verbose]",
         "Compares two studies table by table: counts the items that are only in\n"
         "PATH (-) and only in OTHER_PATH (+), comparing every member but \"id\".\n"},
        {"check", RunCheck, Needs::kStudyFile, NoneGiven<NoOptions>, {}, 0, 0, "merovin --db PATH check",
         "Reads every table whole, and each of its indexes, and runs SQLite's\n"
         "integrity check. Prints per table \"sound\" or what is damaged: the ids of\n"
         "the rows that cannot be read, an index that cannot be read. Exit status 0\n"
         "when all is sound, 1 when anything is damaged. Reads a private copy of the\n"
         "study: the study itself is never opened, locked or changed.\n"},
        {"salvage", RunSalvage, Needs::kStudyFile, NoneGiven<SalvageOptions>,
         {{"--to", nullptr, "NEW", Field<&SalvageOptions::to, Text>, "",
           "salvage needs --to NEW, the new study to make"}},
         0, 0, "merovin --db PATH salvage --to NEW",
         "Copies every row of a damaged study that can still be read into the new\n"
         "study NEW (refused if it exists), through the library's add operations.\n"
         "Rows are read by id ranges around the damaged pages, so a damaged page costs\n"
         "only its own rows, and a damaged index nothing. Prints per table the rows\n"
         "salvaged and the ids lost; exit status 0 when nothing was lost, 1 when\n"
         "something was. The study itself is never opened, locked or changed.\n"},
        {"version", RunVersion, Needs::kNothing, NoneGiven<NoOptions>, {}, 0, 0,
         "merovin version   (or merovin --version)",
         "Prints the tool's version and commit, the version and commit of the library\n"
         "it loads (as that file says), and the SQLCipher, SQLite and JsonCpp in use.\n"},
        {"fleet push", FLEET_VERB(RunPush), Needs::kFleetToWrite, NoneGiven<PushOptions>,
         {{"--host", nullptr, "NAME", Field<&PushOptions::host, Text>, ""},
          {"--group", nullptr, "G", Field<&PushOptions::group, Text>,
           "put the host in group G (a host keeps its group when omitted)"}},
         1, 1, "merovin fleet push STUDY.db|BUNDLE --fleet STORE [--host NAME] [--group G]",
         "Replaces the host's snapshot in the fleet with the items of a study database\n"
         "or of a bundle, in one transaction, and keeps the time of the push.\n"
         "The host is --host NAME, else the study's TerminalInfo \"onlyid\".\n",
         "Items count as one under each table's uniqueness rule, letter case ignored\n"
         "where the table ignores it. With MEROVIN_BUNDLE_KEY set, a bundle must carry\n"
         "a matching MAC. MEROVIN_STORE_KEY opens the study.\n"},
        {"fleet hosts", FLEET_VERB(RunHosts), Needs::kFleetToRead, NoneGiven<HostsOptions>,
         {{"--group", nullptr, "G", Field<&HostsOptions::group, Text>, ""},
          {"--json", nullptr, nullptr, Field<&HostsOptions::json, Flag>, ""}},
         0, 0, "merovin fleet hosts --fleet STORE [--group G] [--json]",
         "Lists each host: its group, where its last push came from, when (UTC), and\n"
         "its items per table.\n"},
        {"fleet report", FLEET_VERB(RunReport), Needs::kFleetToRead, NoneGiven<ReportOptions>,
         {{"--table", nullptr, "T", Field<&ReportOptions::table, TableKey>, "only the items of table T"},
          {"--group", nullptr, "G", Field<&ReportOptions::group, Text>, ""},
          {"--json", nullptr, nullptr, Field<&ReportOptions::json, Flag>, ""}},
         0, 0, "merovin fleet report --fleet STORE [--table T] [--group G] [--json]",
         "Lists each distinct item with the number and the share of the group's hosts\n"
         "that hold it, most common first.\n"},
        {"fleet outliers", FLEET_VERB(RunOutliers), Needs::kFleetToRead, NoneGiven<OutliersOptions>,
         {{"--max-hosts", nullptr, "N", Field<&OutliersOptions::maxHosts, HostCount>, ""},
          {"--group", nullptr, "G", Field<&OutliersOptions::group, Text>, ""},
          {"--json", nullptr, nullptr, Field<&OutliersOptions::json, Flag>, ""}},
         0, 0, "merovin fleet outliers --fleet STORE [--max-hosts N] [--group G] [--json]",
         "Lists the learned items that at most N of the group's hosts hold (default 1),\n"
         "rarest first, with those hosts: the first things to review.\n"},
        {"fleet baseline", FLEET_VERB(RunBaseline), Needs::kFleetToRead, NoneGiven<BaselineOptions>,
         {{"--min-share", nullptr, "S", Field<&BaselineOptions::minShare, Share>, "",
           "baseline needs --min-share S (0.8: items on at least 80% of the hosts)"},
          {"--group", nullptr, "G", Field<&BaselineOptions::group, Text>, ""},
          {"--out", nullptr, "FILE", Field<&BaselineOptions::out, Text>, ""}},
         0, 0, "merovin fleet baseline --fleet STORE --min-share S [--group G] [--out FILE]",
         "Writes the learned items that at least share S (0 < S <= 1) of the group's\n"
         "hosts hold as a bundle that `merovin import` takes, to FILE or standard\n"
         "output; signed when MEROVIN_BUNDLE_KEY is set.\n"},
        {"fleet drift", FLEET_VERB(RunDrift), Needs::kFleetToRead, NoneGiven<DriftOptions>,
         {{"--min-share", nullptr, "S", Field<&DriftOptions::minShare, Share>, ""},
          {"--json", nullptr, nullptr, Field<&DriftOptions::json, Flag>, ""}},
         1, 1, "merovin fleet drift HOST --fleet STORE [--min-share S] [--json]",
         "Compares the host's latest push with the baseline of its group (the learned\n"
         "items that at least share S of the group's hosts hold, default 0.5): what\n"
         "the host holds beyond it (+) and what of it the host lacks (-).\n"},
        {"fleet page", FLEET_VERB(RunPage), Needs::kFleetToRead, NoneGiven<PageOptions>,
         {{"--group", nullptr, "G", Field<&PageOptions::group, Text>, ""},
          {"--max-hosts", nullptr, "N", Field<&PageOptions::maxHosts, HostCount>, ""},
          {"--min-share", nullptr, "S", Field<&PageOptions::minShare, Share>, ""},
          {"--out", nullptr, "FILE.html", Field<&PageOptions::out, Text>, ""}},
         0, 0, "merovin fleet page --fleet STORE [--group G] [--max-hosts N] [--min-share S] [--out FILE.html]",
         "Writes one self-contained HTML page, to FILE or standard output: the fleet at\n"
         "a glance, a grid of stations by table shaded by each station's distance from\n"
         "its group's median, the outliers (at most N hosts, default 1) and each\n"
         "host's drift from its group's baseline (share S, default 0.5): the numbers\n"
         "and names of hosts, report, outliers and drift --json. It loads nothing from\n"
         "anywhere and runs no script but its own, which sorts and filters the tables.\n"
         "A regular FILE is replaced only once the page is complete.\n"},
    };
    // Row order is visible to users: it sets the order of the synopsis, the commands and the
    // options in the manual pages, and of the names VerbNames joins.
    return verbs;
}

// The fleet is tested first, then the study. A verb that needs neither, such as version with
// Needs::kNothing, belongs to the tool. InPage relies on this split: the fleet family fills one
// manual page and the other two share the main one.
VerbFamily FamilyOf(const VerbRow& row) {
    if (NeedsFleet(row.needs)) return VerbFamily::kFleet;
    return NeedsStudy(row.needs) ? VerbFamily::kStudy : VerbFamily::kTool;
}

// Compares the whole name, case included, so "fleet push" is found but "push" and "fleet" are not.
// An unknown name gives null. main.cpp uses the result without a test, so an invocation that is to
// be run must carry a name from this table.
const VerbRow* FindVerb(const std::string& name) {
    for (const auto& row : Verbs())
        if (name == row.name) return &row;
    return nullptr;
}

// Looks at long names only: "-v" is not found, though "--verbose" is. --db and --fleet give null
// for each verb because they follow from what the row needs and have no option row. The pointer
// leads into the row passed in and lives as long as that row.
const OptionRow* FindOption(const VerbRow& row, const std::string& name) {
    for (const auto& option : row.optionRows)
        if (name == option.name) return &option;
    return nullptr;
}

// Joins the family's names with ", " in table order, so the fleet family begins "push, hosts,
// report". A family without rows would give an empty string.
std::string VerbNames(VerbFamily family) {
    std::string names;
    for (const auto& row : Verbs()) {
        if (FamilyOf(row) != family) continue;
        std::string name = row.name;
        // Only the part after the first blank is kept: "fleet push" becomes "push". The other
        // families' names stay whole.
        if (family == VerbFamily::kFleet) name = name.substr(name.find(' ') + 1);
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

// Gives the long names parted by single blanks, which Options in man_pages.cpp splits again by
// reading words. The option that follows from the row's needs comes first, then the option rows in
// order: "fleet hosts" gives "--fleet --group --json". Short names are left out.
std::string OptionNames(const VerbRow& row) {
    std::string names = NeedsStudy(row.needs) ? "--db" : NeedsFleet(row.needs) ? "--fleet" : "";
    // The separator depends on what is already there, so a row that needs neither store nor study
    // does not start with a blank; version, which has no option rows either, gives "".
    for (const auto& option : row.optionRows) names += (names.empty() ? "" : " ") + std::string(option.name);
    return names;
}

namespace {

// Makes the left column of an option's help line: "--verbose, -v" or "--page-size M". The parts
// are joined by single blanks only, because EntryAt in help_text.cpp ends a term at the first two
// in a row. The short name and the value may be null and are then left out.
std::string Term(const OptionRow& option) {
    std::string term = option.name;
    if (option.shortName) term += std::string(", ") + option.shortName;
    if (option.value) term += std::string(" ") + option.value;
    return term;
}

}  // namespace

// Puts the verb's text, its option list and its closing text together. The option lines keep the
// layout that OptionEntries reads back for the manual pages: two blanks, the term, at least three
// blanks, then the text. Changing those gaps here can change what is found there. A row whose
// options all have empty help gives just its text and closing text.
std::string HelpBody(const VerbRow& row) {
    size_t width = 0;
    // Only options that will be printed count, so a long option without help does not push the
    // column to the right. The help is read without a null test: "" stands for none.
    for (const auto& option : row.optionRows)
        if (*option.help) width = std::max(width, Term(option).size());
    // Two blanks before the term and three after the longest one. For import the longest is
    // "--allow-other-study" with 19 characters, so the texts start after 24.
    const std::string indent(2 + width + 3, ' ');  // the options' texts stand in one column
    std::string lines;
    for (const auto& option : row.optionRows) {
        if (!*option.help) continue;
        const std::string term = Term(option);
        // Shorter terms are filled up to the same column: "--replace" has 9 characters and gets 19
        // + 3 - 9 = 13 blanks, and 2 + 9 + 13 is again 24. The longest term gets exactly 3, so the
        // count cannot wrap below zero.
        lines += "  " + term + std::string(width + 3 - term.size(), ' ');
        // A line end inside a help text is followed by the indent, so the second line of --replace
        // starts under the first. Being deeper than the term, it is read back as a continuation
        // and not as a new entry.
        for (const char* c = option.help; *c; ++c) lines += *c == '\n' ? "\n" + indent : std::string(1, *c);
        lines += "\n";
    }
    return row.text + lines + row.more;
}

}  // namespace tool
