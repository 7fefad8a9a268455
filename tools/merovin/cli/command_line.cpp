#include "cli/command_line.h"

#include "base/errors.h"
#include "cli/help.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tool {
namespace {

struct VerbShape {
    const char* verb;
    size_t minArgs;
    size_t maxArgs;
    const char* options;  // the verb-specific options it takes, blank separated
};

constexpr VerbShape kVerbs[] = {
    {"tables", 0, 0, ""},
    {"count", 1, 1, ""},
    {"list", 1, 1, "--page --page-size --pretty"},
    {"add", 1, 2, ""},
    {"clear", 1, 1, ""},
    {"delete", 2, 2, ""},
    {"export", 0, 1, ""},
    {"import", 0, 1, "--replace"},
    {"diff", 1, 1, "--verbose"},
    {"check", 0, 0, ""},
    {"salvage", 0, 0, "--to"},
};

const VerbShape* FindVerb(const std::string& verb) {
    for (const auto& shape : kVerbs)
        if (verb == shape.verb) return &shape;
    return nullptr;
}

bool Takes(const VerbShape& shape, const std::string& option) {
    std::string list = std::string(" ") + shape.options + " ";
    return list.find(" " + option + " ") != std::string::npos;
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

}  // namespace

Invocation ParseCommandLine(int argc, char** argv) {
    Invocation inv;
    std::vector<std::string> words(argv + 1, argv + argc);
    std::vector<std::string> positional;
    std::vector<std::string> verbOptions;  // checked once the verb is known
    bool optionsEnded = false;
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
        auto takeValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= words.size()) throw UsageError(word + " needs a value", "");
            return words[++i];
        };
        if (word == "--help" || word == "-h") inv.help = true;
        else if (word == "--db") inv.db = takeValue();
        else if (word == "--lib") inv.libDir = takeValue();
        else if (word == "--page" || word == "--page-size" || word == "--to") {
            verbOptions.push_back(word);
            std::string number = takeValue();
            verbOptions.push_back(number);
        } else if (word == "--pretty" || word == "--verbose" || word == "-v" || word == "--replace") {
            if (inlineValue) throw UsageError(word + " takes no value", "");
            verbOptions.push_back(word == "-v" ? "--verbose" : word);
            verbOptions.push_back("");
        } else {
            throw UsageError("unknown option " + word, positional.empty() ? "" : positional[0]);
        }
    }

    if (!positional.empty() && positional[0] == "help") {
        inv.help = true;
        positional.erase(positional.begin());
    }
    if (!positional.empty()) {
        inv.verb = positional[0];
        inv.args.assign(positional.begin() + 1, positional.end());
    }
    if (!inv.verb.empty() && !FindVerb(inv.verb))
        throw UsageError("unknown verb '" + inv.verb + "'; the verbs are: " + VerbList(), "");
    if (inv.help) return inv;  // help for the tool or the verb, whatever else was given
    if (inv.verb.empty()) throw UsageError("no verb given", "");

    const VerbShape& shape = *FindVerb(inv.verb);
    for (size_t i = 0; i < verbOptions.size(); i += 2) {
        const std::string& option = verbOptions[i];
        if (!Takes(shape, option)) throw UsageError(inv.verb + " does not take " + option, inv.verb);
        if (option == "--page") {
            inv.pageGiven = true;
            inv.page = PositiveNumber(option, verbOptions[i + 1], inv.verb);
        } else if (option == "--page-size") {
            inv.pageSizeGiven = true;
            inv.pageSize = PositiveNumber(option, verbOptions[i + 1], inv.verb);
        } else if (option == "--pretty") inv.pretty = true;
        else if (option == "--verbose") inv.verbose = true;
        else if (option == "--replace") inv.replace = true;
        else if (option == "--to") inv.to = verbOptions[i + 1];
    }
    if (inv.args.size() < shape.minArgs) throw UsageError(inv.verb + ": too few arguments", inv.verb);
    if (inv.args.size() > shape.maxArgs)
        throw UsageError(inv.verb + ": unexpected argument '" + inv.args[shape.maxArgs] + "'", inv.verb);
    if (inv.db.empty()) throw UsageError("no study named: give --db PATH", inv.verb);
    return inv;
}

}  // namespace tool
