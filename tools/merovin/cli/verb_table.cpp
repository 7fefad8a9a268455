#include "cli/verb_table.h"

namespace tool {

const std::vector<VerbRow>& Verbs() {
    static const std::vector<VerbRow> verbs = {
        {"tables", VerbFamily::kStudy, 0, 0, "--db", "merovin --db PATH tables",
         "Lists every table of the study: its key, its SQL table and its row count.\n"},
        {"count", VerbFamily::kStudy, 1, 1, "--db", "merovin --db PATH count TABLE",
         "Prints the number of rows of one table.\n"},
        {"list", VerbFamily::kStudy, 1, 1, "--db --page --page-size --pretty",
         "merovin --db PATH list TABLE [--page N] [--page-size M] [--pretty]",
         "Prints the table's list document exactly as the library hands it out.\n"
         "  --page N        only page N (from 1), in id order\n"
         "  --page-size M   rows per page (default 50); implies --page 1\n"
         "  --pretty        indented for reading instead of the compact form\n"},
        {"add", VerbFamily::kStudy, 1, 2, "--db", "merovin --db PATH add TABLE [FILE|-]",
         "Adds the items of a JSON document (from FILE, or standard input) to a table.\n"
         "A list document {\"ROOT\":[{...},...]} goes to Add<TABLE>List, an item\n"
         "document {\"ROOT\":{...}} to Add<TABLE>. `merovin list TABLE` shows the root\n"
         "key and members the table takes. All items are stored in one transaction:\n"
         "if any fails, none is kept. Creates the study if PATH does not exist.\n"},
        {"clear", VerbFamily::kStudy, 1, 1, "--db", "merovin --db PATH clear TABLE",
         "Deletes every row of a table.\n"},
        {"delete", VerbFamily::kStudy, 2, 2, "--db", "merovin --db PATH delete TABLE ID",
         "Deletes the row with this id (as `merovin list TABLE` shows it).\n"
         "Fails when the table has no such row.\n"},
        {"export", VerbFamily::kStudy, 0, 1, "--db", "merovin --db PATH export [FILE|-]",
         "Writes the whole study as one bundle to FILE (or standard output):\n"
         "  {\"format\":\"merovin-study\",\"version\":1,\"tables\":{\"TerminalInfo\":[...],...}}\n"
         "every table as of one moment of the study. With\n"
         "MEROVIN_BUNDLE_KEY set, the bundle carries an HMAC-SHA256 that import checks.\n"
         "A regular FILE is replaced only once the bundle is complete (through a\n"
         "symbolic link: its target); a FIFO or device is written into, never replaced.\n"},
        {"import", VerbFamily::kStudy, 0, 1, "--db --replace --allow-older --allow-other-study",
         "merovin --db PATH import [FILE|-] [--replace] [--allow-older] [--allow-other-study]",
         "Adds every item of a bundle (from FILE, or standard input) to the study, in\n"
         "one transaction: if any item fails, nothing of the bundle is kept, and the\n"
         "error names the table and the item. Ids are assigned anew by the store.\n"
         "  --replace   empty every table first (in the same transaction), so that\n"
         "              the study holds exactly the bundle\n"
         "  --allow-older        take a signed bundle exported before the last one\n"
         "                       this study imported (a roll-back)\n"
         "  --allow-other-study  take a signed bundle of another study\n"
         "With MEROVIN_BUNDLE_KEY set, a bundle whose MAC is missing or does not\n"
         "match is refused before anything is written, and so is, without those\n"
         "options, a bundle of another study or older than the last one imported\n"
         "(recorded in PATH.merovin-imports). Shows progress on a terminal.\n"
         "Creates the study if PATH does not exist.\n"},
        {"diff", VerbFamily::kStudy, 1, 1, "--db --verbose", "merovin --db PATH diff OTHER_PATH [--verbose]",
         "Compares two studies table by table: counts the items that are only in\n"
         "PATH (-) and only in OTHER_PATH (+), comparing every member but \"id\".\n"
         "  --verbose, -v   print those items too\n"},
        {"check", VerbFamily::kStudy, 0, 0, "--db", "merovin --db PATH check",
         "Reads every table whole, and each of its indexes, and runs SQLite's\n"
         "integrity check. Prints per table \"sound\" or what is damaged: the ids of\n"
         "the rows that cannot be read, an index that cannot be read. Exit status 0\n"
         "when all is sound, 1 when anything is damaged. Reads a private copy of the\n"
         "study: the study itself is never opened, locked or changed.\n"},
        {"salvage", VerbFamily::kStudy, 0, 0, "--db --to", "merovin --db PATH salvage --to NEW",
         "Copies every row of a damaged study that can still be read into the new\n"
         "study NEW (refused if it exists), through the library's add operations.\n"
         "Rows are read by id ranges around the damaged pages, so a damaged page costs\n"
         "only its own rows, and a damaged index nothing. Prints per table the rows\n"
         "salvaged and the ids lost; exit status 0 when nothing was lost, 1 when\n"
         "something was. The study itself is never opened, locked or changed.\n"},
        {"version", VerbFamily::kTool, 0, 0, "", "merovin version   (or merovin --version)",
         "Prints the tool's version and commit, the version and commit of the library\n"
         "it loads (as that file says), and the SQLCipher, SQLite and JsonCpp in use.\n"},
        {"fleet push", VerbFamily::kFleet, 1, 1, "--fleet --host --group",
         "merovin fleet push STUDY.db|BUNDLE --fleet STORE [--host NAME] [--group G]",
         "Replaces the host's snapshot in the fleet with the items of a study database\n"
         "or of a bundle, in one transaction, and keeps the time of the push.\n"
         "The host is --host NAME, else the study's TerminalInfo \"onlyid\".\n"
         "  --group G   put the host in group G (a host keeps its group when omitted)\n"
         "Items count as one under each table's uniqueness rule, letter case ignored\n"
         "where the table ignores it. With MEROVIN_BUNDLE_KEY set, a bundle must carry\n"
         "a matching MAC. MEROVIN_STORE_KEY opens the study.\n"},
        {"fleet hosts", VerbFamily::kFleet, 0, 0, "--fleet --group --json",
         "merovin fleet hosts --fleet STORE [--group G] [--json]",
         "Lists each host: its group, where its last push came from, when (UTC), and\n"
         "its items per table.\n"},
        {"fleet report", VerbFamily::kFleet, 0, 0, "--fleet --table --group --json",
         "merovin fleet report --fleet STORE [--table T] [--group G] [--json]",
         "Lists each distinct item with the number and the share of the group's hosts\n"
         "that hold it, most common first.\n"
         "  --table T   only the items of table T\n"},
        {"fleet outliers", VerbFamily::kFleet, 0, 0, "--fleet --max-hosts --group --json",
         "merovin fleet outliers --fleet STORE [--max-hosts N] [--group G] [--json]",
         "Lists the learned items that at most N of the group's hosts hold (default 1),\n"
         "rarest first, with those hosts: the first things to review.\n"},
        {"fleet baseline", VerbFamily::kFleet, 0, 0, "--fleet --min-share --group --out",
         "merovin fleet baseline --fleet STORE --min-share S [--group G] [--out FILE]",
         "Writes the learned items that at least share S (0 < S <= 1) of the group's\n"
         "hosts hold as a bundle that `merovin import` takes, to FILE or standard\n"
         "output; signed when MEROVIN_BUNDLE_KEY is set.\n"},
        {"fleet drift", VerbFamily::kFleet, 1, 1, "--fleet --min-share --json",
         "merovin fleet drift HOST --fleet STORE [--min-share S] [--json]",
         "Compares the host's latest push with the baseline of its group (the learned\n"
         "items that at least share S of the group's hosts hold, default 0.5): what\n"
         "the host holds beyond it (+) and what of it the host lacks (-).\n"},
        {"fleet page", VerbFamily::kFleet, 0, 0, "--fleet --group --max-hosts --min-share --out",
         "merovin fleet page --fleet STORE [--group G] [--max-hosts N] [--min-share S] [--out FILE.html]",
         "Writes one self-contained HTML page, to FILE or standard output: the fleet at\n"
         "a glance, a grid of stations by table shaded by each station's distance from\n"
         "its group's median, the outliers (at most N hosts, default 1) and each\n"
         "host's drift from its group's baseline (share S, default 0.5): the numbers\n"
         "and names of hosts, report, outliers and drift --json. It loads nothing from\n"
         "anywhere and runs no script but its own, which sorts and filters the tables.\n"
         "A regular FILE is replaced only once the page is complete.\n"},
    };
    return verbs;
}

const VerbRow* FindVerb(const std::string& name) {
    for (const auto& row : Verbs())
        if (name == row.name) return &row;
    return nullptr;
}

std::string VerbNames(VerbFamily family) {
    std::string names;
    for (const auto& row : Verbs()) {
        if (row.family != family) continue;
        std::string name = row.name;
        if (family == VerbFamily::kFleet) name = name.substr(name.find(' ') + 1);
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

bool Takes(const VerbRow& row, const std::string& option) {
    const std::string list = std::string(" ") + row.options + " ";
    return list.find(" " + option + " ") != std::string::npos;
}

}  // namespace tool
