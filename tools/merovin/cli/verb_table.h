// Every verb of the tool in one table, as git keeps its commands: the function
// that does it, what it needs opened (cli/verb.h opens it), its arguments, its
// own options and its help. The parser, main's dispatch, the help texts, the
// manual pages and the completion all read it.
#ifndef MEROVIN_TOOL_VERB_TABLE_H
#define MEROVIN_TOOL_VERB_TABLE_H

#include "base/invocation.h"

#include <any>
#include <stdexcept>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tool {

class Verb;

// A verb's function. Made only from a function: a row without one, or with
// nullptr, does not compile (tests/tool/verb_row holds it).
class VerbFunction {
public:
    using Pointer = int (*)(Verb&);
    // A null pointer that is not a constant fails when the table is made, so every run does.
    constexpr VerbFunction(Pointer function)  // NOLINT(google-explicit-constructor): rows name the function alone
        : function_(function ? function : throw std::logic_error("a verb row without a function")) {}
    VerbFunction(std::nullptr_t) = delete;
    int operator()(Verb& verb) const { return function_(verb); }
    Pointer pointer() const { return function_; }

private:
    Pointer function_;
};

// One option's value as the command line gave it, for the converters.
struct GivenOption {
    const std::string& option;  // "--page"
    const std::string& text;    // its value, "" for a flag
    const std::string& verb;    // for usage errors
};

// The converters an option row names: each checks the text and throws a
// UsageError naming the option when it will not do.
bool Flag(const GivenOption& given);
std::string Text(const GivenOption& given);
int WholeNumber(const GivenOption& given);       // 1 to INT_MAX
std::int64_t HostCount(const GivenOption& given);  // from 1
double Share(const GivenOption& given);          // above 0, at most 1
std::string TableKey(const GivenOption& given);  // a table key in any letter case, as the catalogue spells it

using OptionSetter = void (*)(std::any& options, const GivenOption& given);

// Stores Convert's answer in Member of the verb's options: Field<&ListOptions::page, WholeNumber>.
// A converter whose answer the member cannot hold does not compile.
template <class>
struct MemberOf;
template <class Owner, class Type>
struct MemberOf<Type Owner::*> {
    using Class = Owner;
};
template <auto Member, auto Convert>
void Field(std::any& options, const GivenOption& given) {
    std::any_cast<typename MemberOf<decltype(Member)>::Class&>(options).*Member = Convert(given);
}

struct OptionRow {
    const char* name;       // "--page"
    const char* shortName;  // "-v", or nullptr
    const char* value;      // its value in help ("N"), nullptr for a flag
    OptionSetter set;
    const char* help;       // its line in the verb's help; "" when the verb's text tells of it
    const char* required = nullptr;  // the usage error when it is missing, for an option the verb cannot do without
    Needs needs = Needs::kNothing;   // given, the verb needs this instead of its row's (kNothing: no change)
};

template <class Options>
std::any NoneGiven() {
    return Options{};
}

struct VerbRow {
    const char* name;      // "list", "fleet push"
    VerbFunction function;
    Needs needs;
    std::any (*options)();  // the verb's options with nothing given: NoneGiven<ListOptions>
    std::vector<OptionRow> optionRows;
    size_t minArgs;
    size_t maxArgs;
    const char* usage;
    const char* text;       // its help, after the usage line, up to the lines of its options
    const char* more = "";  // its help after the lines of its options
};

enum class VerbFamily { kStudy, kFleet, kTool };  // kTool: needs neither --db nor --fleet
VerbFamily FamilyOf(const VerbRow& row);

const std::vector<VerbRow>& Verbs();
const VerbRow* FindVerb(const std::string& name);
const OptionRow* FindOption(const VerbRow& row, const std::string& name);  // the long form

// "tables, count, ..." of one family; the fleet's without "fleet ".
std::string VerbNames(VerbFamily family);

// The options the verb takes besides --lib and --help, blank separated,
// --db or --fleet first: "--db --page --page-size --pretty".
std::string OptionNames(const VerbRow& row);

// The verb's help after its usage line: its text, the lines of its options, the rest.
std::string HelpBody(const VerbRow& row);

}  // namespace tool

#endif
