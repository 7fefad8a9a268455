/*
 * Composes the help and usage texts from fixed prose and the rows of the verb table, so that a new
 * row shows up in the lists without an edit here. VerbHelp chooses among the tool's text, the
 * fleet's and one verb's, while UsageLine gives a single line for the same names. BashCompletion
 * reads the options out of ToolHelp's text, so a change to those lines reaches the completion
 * script too.
 */
#include "cli/help.h"

#include "cli/verb_table.h"

#include "system/os.h"
#include "library/table_catalog.h"

namespace tool {
namespace {

// Goes after text that ends its own line, so the leading newline makes a blank line between.
// FleetHelp and VerbHelp both append it.
const char* const kFleetStore =
    "\nSTORE is a postgresql://USER@HOST/DB URL (a Unix socket folder as ?host=DIR;\n"
    "the password from ~/.pgpass, a service file or PGPASSWORD, and never printed;\n"
    "over TCP, TLS with the server's certificate checked unless sslmode is set), or\n"
    "the path of an SQLite file (push creates it when missing; the other verbs\n"
    "need it to exist).\n";

std::string FleetHelp() {
    std::string help =
        "merovin fleet: the studies of many workstations in one store: what they have\n"
        "in common, what only a few hold, and how one drifts from its group.\n\nverbs:\n";
    for (const auto& row : Verbs())
        if (FamilyOf(row) == VerbFamily::kFleet) help += std::string("  ") + row.usage + "\n";
    help += kFleetStore;
    help +=
        "\n  --json      output for scripts instead of aligned text\n"
        "  --lib DIR   load " + os::LibraryFileName("merovin") + " from DIR (push reads studies through it)\n"
        "\nmerovin help fleet VERB, merovin fleet help VERB and merovin fleet VERB --help\n"
        "show a verb's help.\n"
        "\nexit status: 0 done, 1 the operation failed, 2 the command line was wrong.\n";
    return help;
}

}  // namespace

// There is a line for every name: one that is no verb, the empty one included, gets the general
// line, and "fleet", which stands for a family of verbs, gets its own.
std::string UsageLine(const std::string& verb) {
    if (const VerbRow* row = FindVerb(verb)) return row->usage;
    if (verb == "fleet") return "merovin fleet VERB --fleet STORE [ARGUMENTS]   (merovin fleet --help lists the verbs)";
    return "merovin --db PATH VERB [ARGUMENTS]   (merovin --help lists the verbs)";
}

std::string VerbHelp(const std::string& verb) {
    if (verb.empty()) return ToolHelp();
    if (verb == "fleet") return FleetHelp();
    const VerbRow* row = FindVerb(verb);
    // Empty text tells the caller that there is no such verb; the empty name and "fleet" were
    // answered above.
    if (!row) return "";
    std::string help = std::string("usage: ") + row->usage + "\n\n" + HelpBody(*row);
    if (FamilyOf(*row) == VerbFamily::kFleet) return help + kFleetStore;
    // The table keys are added only when the usage line holds TABLE in capitals. A fleet verb has
    // returned by now, so it gets the STORE text and no key list.
    if (std::string(row->usage).find("TABLE") == std::string::npos) return help;
    return help + "\nTABLE is one of: " + TableKeyList() + " (any letter case).\n";
}

std::string ToolHelp() {
    std::string help =
        "merovin: look into, fill, move and compare Merovin study databases.\n"
        "\n"
        "usage: merovin --db PATH VERB [ARGUMENTS] [OPTIONS]\n"
        "       merovin VERB --help, merovin help VERB\n"
        "Options may stand before or after the verb.\n"
        "\n"
        "verbs:\n";
    // Fleet verbs are left out here and share the one entry below; FleetHelp lists them with the
    // opposite test.
    for (const auto& row : Verbs())
        if (FamilyOf(row) != VerbFamily::kFleet) help += std::string("  ") + row.usage + "\n";
    help += "  merovin fleet VERB --fleet STORE ...   many workstations' studies in one store\n"
            "                                         (merovin help fleet)\n";
    std::string layout;
    // Directories a and b would read "a, then b", in the order they are returned. The argument is
    // literal text, not a real folder.
    for (const auto& dir : os::LibraryDirectories("<bin>")) layout += (layout.empty() ? "" : ", then ") + dir;
    // The std::string around the first literal makes each + after it a concatenation, whatever
    // string type the helpers return.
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
            "  --version   which build the tool and its library are (merovin version)\n"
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
        "only its new study) never change what a study holds: an empty file or a plain\n"
        "SQLite database is refused, not opened. A write that a crash interrupted (a\n"
        "hot journal beside the study) is rolled back in place by the first open that\n"
        "may write the study, as SQLite always does.\n"
        "\n"
        "exit status: 0 done, 1 the operation failed, 2 the command line was wrong.\n";
    return help;
}

}  // namespace tool
