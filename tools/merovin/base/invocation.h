// One command line, parsed: the verb and everything given for it
// (cli/command_line.cpp fills it from the verb's row of cli/verb_table.cpp).
// What only one verb takes is in that verb's own options, not here.
#ifndef MEROVIN_TOOL_INVOCATION_H
#define MEROVIN_TOOL_INVOCATION_H

#include <any>
#include <string>
#include <vector>

namespace tool {

// What a verb works on, opened for it once (cli/verb.h) as its row says.
enum class Needs {
    kNothing,        // version
    kStudyFile,      // the study's path: the verb reads a private copy of the file (check, salvage)
    kSnapshot,       // the study as of one moment, for reading
    kStudyToRead,    // the study as it is, for one reading statement
    kStudyToWrite,   // an existing study, for writing
    kStudyToCreate,  // the study for writing, made when missing
    kFleetToRead,
    kFleetToWrite,   // made when missing
};

inline bool NeedsFleet(Needs needs) { return needs == Needs::kFleetToRead || needs == Needs::kFleetToWrite; }
inline bool NeedsStudy(Needs needs) { return needs != Needs::kNothing && !NeedsFleet(needs); }  // --db

struct Invocation {
    std::string verb;               // "list", "fleet push"; "" or "fleet" when only help was asked for
    bool help = false;              // --help, -h, or the verb "help"
    std::string libDir;             // --lib
    std::vector<std::string> args;  // the verb's positional arguments
    std::string db;                 // --db, for a verb that needs a study
    std::string store;              // --fleet, for a verb that needs a fleet
    Needs needs = Needs::kNothing;  // the row's, or what one of its given options asks instead
    std::any options;               // the verb's own options (its row's type), filled from its option rows
};

}  // namespace tool

#endif
