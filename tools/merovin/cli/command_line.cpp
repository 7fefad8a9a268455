#include "cli/command_line.h"

#include "base/errors.h"
#include "cli/verb_table.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tool {
namespace {

// The options every verb shares; the rest are the verbs' own (their option rows).
struct OptionShape {
    const char* name;
    // Null when the option has no short form.
    const char* shortName;
    bool takesValue;
};

constexpr OptionShape kCommonOptions[] = {
    {"--help", "-h", false}, {"--lib", nullptr, true},      {"--version", nullptr, false},
    {"--db", nullptr, true}, {"--fleet", nullptr, true},
};

// An option met before the verb may be known: a common one, or some verb's
// (the rows that share an option's name agree on whether it takes a value).
bool FindShape(const std::string& word, OptionShape* shape) {
    for (const auto& option : kCommonOptions)
        if (word == option.name || (option.shortName && word == option.shortName)) return *shape = option, true;
    for (const auto& row : Verbs())
        for (const auto& option : row.optionRows)
            if (word == option.name || (option.shortName && word == option.shortName))
                return *shape = {option.name, option.shortName, option.value != nullptr}, true;
    return false;
}

// The given option's value stored where the verb keeps it, once the verb is
// known: --lib for every verb, --db and --fleet for the verbs that need them,
// the rest in the verb's own options.
void Apply(Invocation& inv, const VerbRow& row, const std::string& option, const std::string& value,
           std::vector<const OptionRow*>* given) {
    if (option == "--lib") return void(inv.libDir = value);
    if (option == "--db" && NeedsStudy(row.needs)) return void(inv.db = value);
    if (option == "--fleet" && NeedsFleet(row.needs)) return void(inv.store = value);
    const OptionRow* own = FindOption(row, option);
    if (!own) throw UsageError(inv.verb + " does not take " + option, inv.verb);
    own->set(inv.options, {option, value, inv.verb});
    if (own->needs != Needs::kNothing) inv.needs = own->needs;
    if (!value.empty() || !own->value) given->push_back(own);
}

// The verb's name from the positional words: "fleet" takes the next word.
// "help" before or after "fleet" asks for help on what follows.
void TakeVerb(Invocation& inv, std::vector<std::string> words) {
    // "help fleet baseline" and "fleet help baseline" both give the verb "fleet baseline" with
    // help set. After any other verb, "help" is an ordinary argument.
    auto takeHelp = [&] {
        if (!words.empty() && words[0] == "help") {
            inv.help = true;
            words.erase(words.begin());
        }
    };
    takeHelp();
    // The verb stays empty; the caller decides whether that is an error.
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
        OptionShape found{};
        if (!FindShape(word, &found)) throw UsageError("unknown option " + word, verbSoFar);
        const OptionShape* shape = &found;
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

    inv.needs = row->needs;
    inv.options = row->options();
    std::vector<const OptionRow*> given;  // with a value (a flag: at all)
    for (const auto& [option, value] : options) Apply(inv, *row, option, value, &given);
    if (inv.args.size() < row->minArgs) throw UsageError(inv.verb + ": too few arguments", inv.verb);
    if (inv.args.size() > row->maxArgs)
        throw UsageError(inv.verb + ": unexpected argument '" + inv.args[row->maxArgs] + "'", inv.verb);
    if (NeedsStudy(row->needs) && inv.db.empty()) throw UsageError("no study named: give --db PATH", inv.verb);
    if (NeedsFleet(row->needs) && inv.store.empty())
        throw UsageError("no fleet store named: give --fleet STORE", inv.verb);
    for (const auto& option : row->optionRows)
        if (option.required && std::find(given.begin(), given.end(), &option) == given.end())
            throw UsageError(option.required, inv.verb);
    return inv;
}

}  // namespace tool
