/*
 * Reads the words that follow "fleet" into a FleetInvocation and supplies the help of the fleet's
 * verbs, both from the table kVerbs. Parsing takes two passes, since options may stand before the
 * verb: the first sorts words into positionals and options, the second checks each option against
 * the verb and converts its value. Help requests return between the two, so they need neither a
 * store nor arguments. Whatever does not fit is thrown as a UsageError that carries the verb whose
 * usage should be shown.
 */
#include "fleet_command.h"

#include "base/errors.h"
#include "study/session.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace fleet {
namespace {

// One row per verb, named without the leading "fleet "; code that reports an error adds that word.
struct FleetVerb {
    const char* verb;
    // The exact number of arguments, neither fewer nor more.
    size_t args;
    const char* options;  // besides --fleet, --lib and --help
    const char* usage;
    const char* text;
};

// The options of a row must be separated by single blanks for Takes to find them, and usage has no
// line break at its end because the help adds it.
constexpr FleetVerb kVerbs[] = {
    {"push", 1, "--host --group",
     "merovin fleet push STUDY.db|BUNDLE --fleet STORE [--host NAME] [--group G]",
     "Replaces the host's snapshot in the fleet with the items of a study database\n"
     "or of a bundle, in one transaction, and keeps the time of the push.\n"
     "The host is --host NAME, else the study's TerminalInfo \"onlyid\".\n"
     "  --group G   put the host in group G (a host keeps its group when omitted)\n"
     "Items count as one under each table's uniqueness rule, letter case ignored\n"
     "where the table ignores it. With MEROVIN_BUNDLE_KEY set, a bundle must carry\n"
     "a matching MAC. MEROVIN_STORE_KEY opens the study.\n"},
    {"hosts", 0, "--group --json", "merovin fleet hosts --fleet STORE [--group G] [--json]",
     "Lists each host: its group, where its last push came from, when (UTC), and\n"
     "its items per table.\n"},
    {"report", 0, "--table --group --json", "merovin fleet report --fleet STORE [--table T] [--group G] [--json]",
     "Lists each distinct item with the number and the share of the group's hosts\n"
     "that hold it, most common first.\n"
     "  --table T   only the items of table T\n"},
    {"outliers", 0, "--max-hosts --group --json",
     "merovin fleet outliers --fleet STORE [--max-hosts N] [--group G] [--json]",
     "Lists the learned items that at most N of the group's hosts hold (default 1),\n"
     "rarest first, with those hosts: the first things to review.\n"},
    {"baseline", 0, "--min-share --group --out",
     "merovin fleet baseline --fleet STORE --min-share S [--group G] [--out FILE]",
     "Writes the learned items that at least share S (0 < S <= 1) of the group's\n"
     "hosts hold as a bundle that `merovin import` takes, to FILE or standard\n"
     "output; signed when MEROVIN_BUNDLE_KEY is set.\n"},
    {"drift", 1, "--min-share --json", "merovin fleet drift HOST --fleet STORE [--min-share S] [--json]",
     "Compares the host's latest push with the baseline of its group (the learned\n"
     "items that at least share S of the group's hosts hold, default 0.5): what\n"
     "the host holds beyond it (+) and what of it the host lacks (-).\n"},
};

// Null for an unknown or empty name; the match is exact, letter case included.
const FleetVerb* FindVerb(const std::string& verb) {
    for (const auto& shape : kVerbs)
        if (verb == shape.verb) return &shape;
    return nullptr;
}

std::string VerbNames() {
    std::string names;
    for (const auto& shape : kVerbs) names += std::string(names.empty() ? "" : ", ") + shape.verb;
    return names;
}

// The added blanks make only whole words match, at the ends of the list as well as inside it.
bool Takes(const FleetVerb& shape, const std::string& option) {
    std::string list = std::string(" ") + shape.options + " ";
    return list.find(" " + option + " ") != std::string::npos;
}

// Accepts a share above 0 and up to 1: "0.8" and "1" pass, "0" and "80" are out of range, and
// "80%" fails because reading stops at the percent sign. The verb comes without "fleet ", which is
// added for the error.
double Share(const std::string& text, const std::string& verb) {
    // strtod sets errno on a range error but never clears it, so an old ERANGE would otherwise
    // refuse a good value.
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // The isfinite test is what stops "nan": both comparisons with a NaN are false, so the range
    // test alone would let it through.
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value) || value <= 0 || value > 1)
        throw tool::UsageError("--min-share takes a share above 0 and at most 1 (0.8 is 80%), not '" + text + "'",
                               "fleet " + verb);
    return value;
}

// Accepts whole numbers from 1 in decimal. "2.5" is refused because reading stops at the point,
// "0" because it is below 1.
std::int64_t Count(const std::string& text, const std::string& verb) {
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    // A number too large for long long comes back as the largest one, so only ERANGE tells it from
    // a real value.
    if (text.empty() || *end != '\0' || errno == ERANGE || value < 1)
        throw tool::UsageError("--max-hosts takes a whole number from 1, not '" + text + "'", "fleet " + verb);
    return value;
}

}  // namespace

std::string FleetUsageLine(const std::string& verb) {
    if (const FleetVerb* shape = FindVerb(verb)) return shape->usage;
    return "merovin fleet VERB --fleet STORE [ARGUMENTS]   (merovin fleet --help lists the verbs)";
}

// A known verb gets its usage, text and the note on STORE; an empty or unknown one gets the
// overview of all verbs.
std::string FleetHelp(const std::string& verb) {
    const char* store =
        "\nSTORE is a postgresql://USER@HOST/DB URL (a Unix socket folder as ?host=DIR;\n"
        "the password from the URL, PGPASSWORD or ~/.pgpass, and never printed), or\n"
        "the path of an SQLite file, created when missing.\n";
    if (const FleetVerb* shape = FindVerb(verb)) return std::string("usage: ") + shape->usage + "\n\n" + shape->text + store;
    std::string help =
        "merovin fleet: the studies of many workstations in one store: what they have\n"
        "in common, what only a few hold, and how one drifts from its group.\n\nverbs:\n";
    for (const auto& shape : kVerbs) help += std::string("  ") + shape.usage + "\n";
    help += store;
    help +=
        "\n  --json      output for scripts instead of aligned text\n"
        "  --lib DIR   load libmerovin.so from DIR (push reads studies through it)\n"
        "\nexit status: 0 done, 1 the operation failed, 2 the command line was wrong.\n";
    return help;
}

// Expects the verb as the first positional word, so the program name and "fleet" must already be
// gone.
FleetInvocation ParseFleetCommandLine(const std::vector<std::string>& words) {
    FleetInvocation inv;
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    bool ended = false;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        // A lone "-" counts as an argument and not as an option, as does an empty word; after "--"
        // every word does.
        if (ended || word.empty() || word[0] != '-' || word == "-") {
            positional.push_back(word);
            continue;
        }
        if (word == "--") {
            ended = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        size_t equals = word.find('=');
        // Only the first '=' splits, so a value may contain more of them: "--fleet=STORE?host=DIR"
        // gives "STORE?host=DIR". Words with a single dash are not split.
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = word.substr(equals + 1);
            word = word.substr(0, equals);
            inlineValue = true;
        }
        // The verb as far as it is known at this word; an option before the verb reports its error
        // with an empty one.
        std::string verb = positional.empty() ? "" : "fleet " + positional[0];
        if (word == "--help" || word == "-h" || word == "--json") {
            if (inlineValue) throw tool::UsageError(word + " takes no value", verb);
            if (word == "--json") options.emplace_back(word, "");
            else inv.help = true;
            continue;
        }
        static const char* const kValued[] = {"--fleet", "--lib", "--host", "--group", "--table",
                                              "--max-hosts", "--min-share", "--out"};
        bool known = false;
        for (const char* name : kValued) known = known || word == name;
        if (!known) throw tool::UsageError("unknown option " + word, verb);
        if (!inlineValue) {
            if (i + 1 >= words.size()) throw tool::UsageError(word + " needs a value", verb);
            // Takes the next word whatever it begins with, so "--out -" works, and steps over it
            // so that it is not read again as an argument.
            value = words[++i];
        }
        options.emplace_back(word, value);
    }
    // "help push" becomes the verb push with help set; "help" alone leaves the verb empty.
    if (!positional.empty() && positional[0] == "help") {
        inv.help = true;
        positional.erase(positional.begin());
    }
    if (!positional.empty()) {
        inv.verb = positional[0];
        inv.args.assign(positional.begin() + 1, positional.end());
    }
    // Stands before the return for help, so asking for help on an unknown verb is an error too.
    if (!inv.verb.empty() && !FindVerb(inv.verb))
        throw tool::UsageError("unknown fleet verb '" + inv.verb + "'; the verbs are: " + VerbNames(), "fleet");
    if (inv.help) return inv;
    if (inv.verb.empty()) throw tool::UsageError("no fleet verb given; the verbs are: " + VerbNames(), "fleet");

    // FindVerb cannot give null here, as empty and unknown verbs have been turned away above.
    const FleetVerb& shape = *FindVerb(inv.verb);
    const std::string verb = "fleet " + inv.verb;
    // Options apply in the order given, so a repeated one keeps its last value. --fleet and --lib
    // are handled before Takes is asked because no row lists them.
    for (const auto& [option, value] : options) {
        if (option == "--fleet") inv.store = value;
        else if (option == "--lib") inv.libDir = value;
        else if (!Takes(shape, option)) throw tool::UsageError(verb + " does not take " + option, verb);
        else if (option == "--json") inv.json = true;
        else if (option == "--host") inv.hostGiven = true, inv.host = value;
        else if (option == "--group") inv.groupGiven = true, inv.group = value;
        else if (option == "--table") inv.table = tool::RequireTable(value, verb).key;
        else if (option == "--max-hosts") inv.maxHosts = Count(value, inv.verb);
        else if (option == "--min-share") inv.minShareGiven = true, inv.minShare = Share(value, inv.verb);
        else if (option == "--out") inv.out = value;
    }
    if (inv.args.size() < shape.args) throw tool::UsageError(verb + ": too few arguments", verb);
    if (inv.args.size() > shape.args)
        throw tool::UsageError(verb + ": unexpected argument '" + inv.args[shape.args] + "'", verb);
    // An empty value, as in "--fleet=", is refused like a missing option.
    if (inv.store.empty()) throw tool::UsageError("no fleet store named: give --fleet STORE", verb);
    // Of the two verbs that take a share, only baseline insists on it; drift goes on without.
    if (inv.verb == "baseline" && !inv.minShareGiven)
        throw tool::UsageError("baseline needs --min-share S (0.8: items on at least 80% of the hosts)", verb);
    return inv;
}

}  // namespace fleet
