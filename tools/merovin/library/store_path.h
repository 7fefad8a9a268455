// What the tool can tell about a study's path by itself: before the library
// opens it (so that nothing unfit reaches OpenStore, and a reading verb never
// lets the library change a file), and after OpenStore refused it.
#ifndef MEROVIN_TOOL_STORE_PATH_H
#define MEROVIN_TOOL_STORE_PATH_H

#include "base/errors.h"
#include "system/os.h"

#include <string>

namespace tool {

enum class OpenMode {
    kRead,      // reading verbs: the study must exist, and its file is never changed
    kExisting,  // writing verbs that need a study: it must exist
    kCreate,    // add and import: a missing study is made
};

// How a study's path was given, for the hints: "give the path ... with --db".
inline const std::string kGivenWithDb = "with --db";

struct StorePath {
    std::string path;
    std::string givenAs = kGivenWithDb;
    os::PathFacts facts;
    bool plain = false;   // starts with SQLite's header: an unencrypted database
    bool bundle = false;  // JSON text: a bundle or a document (LooksLikeBundleText)
};

// A bundle is JSON text: it opens with '{' (after a byte-order mark and
// blanks) and holds no control byte but blanks. A study is a database file:
// SQLite's header, or (encrypted) bytes that look random from the first on,
// and whose first 4 KB hold none of the 29 control bytes only by a chance of
// about e^-490. start: up to the file's first kBundleLook bytes.
constexpr size_t kBundleLook = 4096;
bool LooksLikeBundleText(const std::string& start);

// The folder of the file path's links lead to ("." for a bare name): where
// SQLite keeps the study's journal.
std::string StudyFolder(const std::string& path);

// givenAs: how the path was given, for the hints.
StorePath LookAtStorePath(const std::string& path, const std::string& givenAs = kGivenWithDb);

// Throws ToolError when the path cannot be opened for mode without harm.
void CheckStorePath(const StorePath& store, OpenMode mode);

// Why OpenStore answered false, as far as the tool can tell from the path as
// it was before the call; logLines are the library's lines about it.
ToolError NotOpened(const StorePath& before, const std::string& logLines);

}  // namespace tool

#endif
