/*
 * Ties the command line's choices to the library and reads the verbs' input text. The log capture
 * is installed with the Session, before Open can load the library, and later calls of Open reuse
 * the library loaded first.
 */
#include "session.h"

#include "errors.h"
#include "os.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace tool {

Session::Session(const Invocation& invocation) : invocation_(invocation) { log_.Install(); }

std::unique_ptr<Study> Session::Open(const std::string& path, OpenMode mode) {
    if (!library_) library_ = std::make_unique<StudyLibrary>(invocation_.libDir, log_);
    return library_->Open(path, mode);
}

const TableSlots& RequireTable(const std::string& key, const std::string& verb) {
    const TableSlots* table = FindTable(key);
    if (!table) throw UsageError("unknown table '" + key + "'; the tables are: " + TableKeyList(), verb);
    return *table;
}

std::string InputName(const std::string* name) {
    return name && *name != "-" ? *name : std::string("standard input");
}

std::string ReadInput(const std::string* name, const std::string& verb) {
    std::ostringstream text;
    if (!name || *name == "-") {
        // Refused before reading, which would otherwise wait for someone to type.
        if (os::StandardInputIsTerminal())
            throw UsageError(verb + " reads from standard input, which is a terminal: give FILE or pipe the text in",
                             verb);
        text << std::cin.rdbuf();
        if (std::cin.bad()) throw ToolError("cannot read standard input");
        return text.str();
    }
    std::ifstream in(os::FilePath(*name), std::ios::binary);
    if (!in) throw ToolError("cannot read " + *name + ": " + std::strerror(errno), "check the file's name and rights");
    // An empty file sets the fail bit on text, not on in, so it passes the check below and gives
    // an empty string.
    text << in.rdbuf();
    if (in.bad()) throw ToolError("cannot read " + *name + ": " + std::strerror(errno));
    return text.str();
}

}  // namespace tool
