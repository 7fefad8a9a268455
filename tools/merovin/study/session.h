// What every verb works with: the parsed command line, the library (loaded on
// first use, after the log capture is in place) and shared helpers.
#ifndef MEROVIN_TOOL_SESSION_H
#define MEROVIN_TOOL_SESSION_H

#include "base/invocation.h"
#include "library/log_capture.h"
#include "library/study_library.h"
#include "library/table_catalog.h"

#include <memory>
#include <string>

namespace tool {

class Session {
public:
    explicit Session(const Invocation& invocation);
    const Invocation& invocation() const { return invocation_; }

    // givenAs says how the path was given, for what to do ("with --db").
    std::unique_ptr<Study> Open(const std::string& path, OpenMode mode, const std::string& givenAs = kGivenWithDb);
    // The study as of one moment (StudyLibrary::OpenSnapshot), for reading.
    std::unique_ptr<Study> OpenSnapshot(const std::string& path, const std::string& givenAs = kGivenWithDb);
    const std::string& LibraryPath();  // the loaded library's file
    // Whether this run's Open made the study at path (it was missing before).
    bool MadeStudy(const std::string& path) const { return !made_.empty() && made_ == path; }

private:
    StudyLibrary& Library();  // loads it on first use

    const Invocation& invocation_;
    LogCapture log_;                        // outlives the library
    std::unique_ptr<StudyLibrary> library_;
    std::string made_;  // the study this run's Open made, if any
};

// The table named on the command line; a UsageError listing the keys if none.
const TableSlots& RequireTable(const std::string& key, const std::string& verb);

// The whole text of FILE, or of standard input for "-" or no name, without
// the byte-order mark it may start with.
std::string ReadInput(const std::string* name, const std::string& verb);

// "FILE" or "standard input", for messages.
std::string InputName(const std::string* name);

}  // namespace tool

#endif
