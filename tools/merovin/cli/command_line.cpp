#include "cli/command_line.h"

#include "base/errors.h"
#include "cli/verb_table.h"
#include "study/session.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tool {
namespace {

// Every option of every verb; whether a verb takes it is its row's business.
struct OptionShape {
    const char* name;
    const char* shortName;
    bool takesValue;
};

constexpr OptionShape kOptions[] = {
    {"--help", "-h", false},    {"--lib", nullptr, true},       {"--db", nullptr, true},
    {"--page", nullptr, true},  {"--page-size", nullptr, true}, {"--pretty", nullptr, false},
    {"--verbose", "-v", false}, {"--replace", nullptr, false},  {"--fleet", nullptr, true},
    {"--host", nullptr, true},  {"--group", nullptr, true},     {"--table", nullptr, true},
    {"--max-hosts", nullptr, true}, {"--min-share", nullptr, true}, {"--out", nullptr, true},
    {"--json", nullptr, false}, {"--to", nullptr, true},       {"--version", nullptr, false},
    {"--allow-older", nullptr, false}, {"--allow-other-study", nullptr, false},
};

const OptionShape* FindOption(const std::string& word) {
    for (const auto& option : kOptions)
        if (word == option.name || (option.shortName && word == option.shortName)) return &option;
    return nullptr;
}

int PositiveNumber(const std::string& option, const std::string& text, const std::string& verb) {
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || value < 1 || value > INT_MAX)
        throw UsageError(option + " takes a whole number from 1 to " + std::to_string(INT_MAX) + ", not '" + text +
                             "'",
                         verb);
    return static_cast<int>(value);
}

std::int64_t HostCount(const std::string& text, const std::string& verb) {
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || value < 1)
        throw UsageError("--max-hosts takes a whole number from 1, not '" + text + "'", verb);
    return value;
}

double Share(const std::string& text, const std::string& verb) {
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value) || value <= 0 || value > 1)
        throw UsageError("--min-share takes a share above 0 and at most 1 (0.8 is 80%), not '" + text + "'", verb);
    return value;
}

// The option's value set on inv, once the verb is known to take it.
void Apply(Invocation& inv, const std::string& option, const std::string& value) {
    const std::string& verb = inv.verb;
    if (option == "--lib") inv.libDir = value;
    else if (option == "--db") inv.db = value;
    else if (option == "--page") inv.pageGiven = true, inv.page = PositiveNumber(option, value, verb);
    else if (option == "--page-size") inv.pageSizeGiven = true, inv.pageSize = PositiveNumber(option, value, verb);
    else if (option == "--pretty") inv.pretty = true;
    else if (option == "--verbose") inv.verbose = true;
    else if (option == "--replace") inv.replace = true;
    else if (option == "--allow-older") inv.allowOlder = true;
    else if (option == "--allow-other-study") inv.allowOtherStudy = true;
    else if (option == "--to") inv.to = value;
    else if (option == "--fleet") inv.store = value;
    else if (option == "--host") inv.hostGiven = true, inv.host = value;
    else if (option == "--group") inv.groupGiven = true, inv.group = value;
    else if (option == "--table") inv.table = RequireTable(value, verb).key;
    else if (option == "--max-hosts") inv.maxHosts = HostCount(value, verb);
    else if (option == "--min-share") inv.minShareGiven = true, inv.minShare = Share(value, verb);
    else if (option == "--out") inv.out = value;
    else if (option == "--json") inv.json = true;
}

// The verb's name from the positional words: "fleet" takes the next word.
// "help" before or after "fleet" asks for help on what follows.
void TakeVerb(Invocation& inv, std::vector<std::string> words) {
    auto takeHelp = [&] {
        if (!words.empty() && words[0] == "help") {
            inv.help = true;
            words.erase(words.begin());
        }
    };
    takeHelp();
    if (words.empty()) return;
    inv.verb = words[0];
    words.erase(words.begin());
    if (inv.verb == "fleet") {
        takeHelp();
        if (!words.empty()) {
            inv.verb += " " + words[0];
            words.erase(words.begin());
        }
    }
    inv.args = std::move(words);
}

}  // namespace

Invocation ParseCommandLine(int argc, char** argv) {
    Invocation inv;
    std::vector<std::string> words(argv + 1, argv + argc);
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // checked once the verb is known
    bool optionsEnded = false;
    bool versionAsked = false;  // --version: the verb version, given alone
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        bool negativeNumber = word.size() > 1 && word[0] == '-' && word[1] >= '0' && word[1] <= '9';
        if (optionsEnded || word == "-" || word.empty() || word[0] != '-' || negativeNumber) {
            positional.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        size_t equals = word.find('=');
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = word.substr(equals + 1);
            word = word.substr(0, equals);
            inlineValue = true;
        }
        // Usage errors met before the verb is known point at what is known so far.
        std::string verbSoFar;
        if (!positional.empty()) verbSoFar = positional[0] == "fleet" && positional.size() > 1
                                                 ? "fleet " + positional[1]
                                                 : positional[0];
        if (!FindVerb(verbSoFar)) verbSoFar = !positional.empty() && positional[0] == "fleet" ? "fleet" : "";
        const OptionShape* shape = FindOption(word);
        if (!shape) throw UsageError("unknown option " + word, verbSoFar);
        if (shape->takesValue && !inlineValue) {
            if (i + 1 >= words.size()) throw UsageError(word + " needs a value", verbSoFar);
            value = words[++i];
        } else if (!shape->takesValue && inlineValue) {
            throw UsageError(word + " takes no value", verbSoFar);
        }
        if (std::string(shape->name) == "--help") inv.help = true;
        else if (std::string(shape->name) == "--version") versionAsked = true;
        else options.emplace_back(shape->name, value);
    }

    if (versionAsked) {
        if (!positional.empty()) throw UsageError("--version takes no verb; give it alone (or use merovin version)", "");
        positional.push_back("version");
    }
    TakeVerb(inv, positional);
    const bool fleet = inv.verb.rfind("fleet", 0) == 0;
    if (inv.verb == "fleet") {
        if (inv.help) return inv;  // the fleet's overview
        throw UsageError("no fleet verb given; the verbs are: " + VerbNames(VerbFamily::kFleet), "fleet");
    }
    const VerbRow* row = FindVerb(inv.verb);
    if (!inv.verb.empty() && !row) {
        if (fleet)
            throw UsageError("unknown fleet verb '" + inv.verb.substr(6) + "'; the verbs are: " +
                                 VerbNames(VerbFamily::kFleet),
                             "fleet");
        throw UsageError("unknown verb '" + inv.verb + "'; the verbs are: " + VerbNames(VerbFamily::kStudy) +
                             ", fleet",
                         "");
    }
    if (inv.help) return inv;  // help for the tool or the verb, whatever else was given
    if (inv.verb.empty()) throw UsageError("no verb given", "");

    for (const auto& [option, value] : options) {
        if (option != "--lib" && !Takes(*row, option)) throw UsageError(inv.verb + " does not take " + option, inv.verb);
        Apply(inv, option, value);
    }
    if (inv.args.size() < row->minArgs) throw UsageError(inv.verb + ": too few arguments", inv.verb);
    if (inv.args.size() > row->maxArgs)
        throw UsageError(inv.verb + ": unexpected argument '" + inv.args[row->maxArgs] + "'", inv.verb);
    if (row->family == VerbFamily::kStudy && inv.db.empty())
        throw UsageError("no study named: give --db PATH", inv.verb);
    if (row->family == VerbFamily::kFleet && inv.store.empty())
        throw UsageError("no fleet store named: give --fleet STORE", inv.verb);
    if (inv.verb == "fleet baseline" && !inv.minShareGiven)
        throw UsageError("baseline needs --min-share S (0.8: items on at least 80% of the hosts)", inv.verb);
    return inv;
}

}  // namespace tool
