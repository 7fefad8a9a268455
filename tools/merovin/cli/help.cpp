#include "cli/help.h"

#include "system/os.h"
#include "library/table_catalog.h"

namespace tool {
namespace {

struct VerbText {
    const char* verb;
    const char* usage;
    const char* text;
};

constexpr VerbText kVerbTexts[] = {
    {"tables", "merovin --db PATH tables",
     "Lists every table of the study: its key, its SQL table and its row count.\n"},
    {"count", "merovin --db PATH count TABLE",
     "Prints the number of rows of one table.\n"},
    {"list", "merovin --db PATH list TABLE [--page N] [--page-size M] [--pretty]",
     "Prints the table's list document exactly as the library hands it out.\n"
     "  --page N        only page N (from 1), in id order\n"
     "  --page-size M   rows per page (default 50); implies --page 1\n"
     "  --pretty        indented for reading instead of the compact form\n"},
    {"add", "merovin --db PATH add TABLE [FILE|-]",
     "Adds the items of a JSON document (from FILE, or standard input) to a table.\n"
     "A list document {\"ROOT\":[{...},...]} goes to Add<TABLE>List, an item\n"
     "document {\"ROOT\":{...}} to Add<TABLE>. `merovin list TABLE` shows the root\n"
     "key and members the table takes. All items are stored in one transaction:\n"
     "if any fails, none is kept. Creates the study if PATH does not exist.\n"},
    {"clear", "merovin --db PATH clear TABLE",
     "Deletes every row of a table.\n"},
    {"delete", "merovin --db PATH delete TABLE ID",
     "Deletes the row with this id (as `merovin list TABLE` shows it).\n"
     "Fails when the table has no such row.\n"},
    {"export", "merovin --db PATH export [FILE|-]",
     "Writes the whole study as one bundle to FILE (or standard output):\n"
     "  {\"format\":\"merovin-study\",\"version\":1,\"tables\":{\"TerminalInfo\":[...],...}}\n"
     "reading each table page by page in one read transaction. With\n"
     "MEROVIN_BUNDLE_KEY set, the bundle carries an HMAC-SHA256 that import checks.\n"
     "A regular FILE is replaced only once the bundle is complete (through a\n"
     "symbolic link: its target); a FIFO or device is written into, never replaced.\n"},
    {"import", "merovin --db PATH import [FILE|-] [--replace]",
     "Adds every item of a bundle (from FILE, or standard input) to the study, in\n"
     "one transaction: if any item fails, nothing of the bundle is kept, and the\n"
     "error names the table and the item. Ids are assigned anew by the store.\n"
     "  --replace   empty every table first (in the same transaction), so that\n"
     "              the study holds exactly the bundle\n"
     "With MEROVIN_BUNDLE_KEY set, a bundle whose MAC is missing or does not\n"
     "match is refused before anything is written. Shows progress on a terminal.\n"
     "Creates the study if PATH does not exist.\n"},
    {"diff", "merovin --db PATH diff OTHER_PATH [--verbose]",
     "Compares two studies table by table: counts the items that are only in\n"
     "PATH (-) and only in OTHER_PATH (+), comparing every member but \"id\".\n"
     "  --verbose, -v   print those items too\n"},
    {"check", "merovin --db PATH check",
     "Reads every table whole, and each of its indexes, and runs SQLite's\n"
     "integrity check. Prints per table \"sound\" or what is damaged: the ids of\n"
     "the rows that cannot be read, an index that cannot be read. Exit status 0\n"
     "when all is sound, 1 when anything is damaged. Reads a private copy of the\n"
     "study: the study itself is never opened, locked or changed.\n"},
    {"salvage", "merovin --db PATH salvage --to NEW",
     "Copies every row of a damaged study that can still be read into the new\n"
     "study NEW (refused if it exists), through the library's add operations.\n"
     "Rows are read by id ranges around the damaged pages, so a damaged page costs\n"
     "only its own rows, and a damaged index nothing. Prints per table the rows\n"
     "salvaged and the ids lost; exit status 0 when nothing was lost, 1 when\n"
     "something was. The study itself is never opened, locked or changed.\n"},
};

}  // namespace

std::string VerbList() {
    std::string list;
    for (const auto& verb : kVerbTexts) {
        if (!list.empty()) list += ", ";
        list += verb.verb;
    }
    return list;
}

std::string UsageLine(const std::string& verb) {
    for (const auto& text : kVerbTexts)
        if (verb == text.verb) return text.usage;
    return "merovin --db PATH VERB [ARGUMENTS]   (merovin --help lists the verbs)";
}

std::string VerbHelp(const std::string& verb) {
    for (const auto& text : kVerbTexts)
        if (verb == text.verb)
            return std::string("usage: ") + text.usage + "\n\n" + text.text +
                   "\nTABLE is one of: " + TableKeyList() + " (any letter case).\n";
    return "";
}

std::string ToolHelp() {
    std::string help =
        "merovin: look into, fill, move and compare Merovin study databases.\n"
        "\n"
        "usage: merovin --db PATH VERB [ARGUMENTS] [OPTIONS]\n"
        "       merovin VERB --help\n"
        "\n"
        "verbs:\n";
    for (const auto& text : kVerbTexts) help += std::string("  ") + text.usage + "\n";
    help += "  merovin fleet VERB --fleet STORE ...   many workstations' studies in one store\n"
            "                                         (merovin fleet --help)\n";
    std::string layout;
    for (const auto& dir : os::LibraryDirectories("<bin>")) layout += (layout.empty() ? "" : ", then ") + dir;
    help += std::string(
                "\n"
                "options:\n"
                "  --db PATH   the study database (created by add and import when missing)\n"
                "  --lib DIR   load ") +
            os::LibraryFileName("merovin") +
            " from DIR instead of the tool's install\n"
            "              layout (" +
            layout +
            ")\n"
            "  --help, -h  this text, or a verb's help\n"
        "\n"
        "settings (environment):\n"
        "  MEROVIN_STORE_KEY     the study database key (the library's default when unset)\n"
        "  MEROVIN_BUNDLE_KEY    signs exported bundles and makes import verify them\n"
        "  MEROVIN_CODEPAGE      code page of the JSON text (default UTF-8)\n"
        "  MEROVIN_DEBUG_OUTPUT  'stderr' or a file for the library's statement trace\n"
        "  MEROVIN_MAX_INPUT_MB  the most megabytes add and import read (default 512)\n"
        "  TRACESINK_LOG         where the library's log goes (default: kept by the\n"
        "                        tool and shown when a call fails)\n"
        "\n"
        "TABLE is one of: " + TableKeyList() + " (any letter case).\n"
        "\n"
        "Reading verbs (tables, count, list, export, diff, check; salvage, which writes\n"
        "only its new study) never change a file: an empty file or a plain SQLite\n"
        "database is refused, not opened.\n"
        "\n"
        "exit status: 0 done, 1 the operation failed, 2 the command line was wrong.\n";
    return help;
}

}  // namespace tool
