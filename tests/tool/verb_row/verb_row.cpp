// A verb row as cli/verb_table.cpp writes one, with ROW_FUNCTION in the place
// of its function. Compiled by the tests (never linked): with a function it
// must compile, without one (nullptr) it must not, so that no verb can be
// listed that nothing runs.
#include "cli/verb_table.h"

namespace {

struct Options {
    bool flag = false;
};

int Run(tool::Verb&) { return 0; }

const tool::VerbRow kRow = {"row", ROW_FUNCTION, tool::Needs::kNothing, tool::NoneGiven<Options>,
                            {{"--flag", nullptr, nullptr, tool::Field<&Options::flag, tool::Flag>, "a flag"}},
                            0, 0, "merovin row", "A row.\n"};

}  // namespace

int main() { return kRow.minArgs == 0 && Run ? 0 : 1; }
