#include "library/store_path.h"

#include "base/json_text.h"
#include "library/busy.h"

#include <filesystem>

namespace tool {
namespace {

constexpr char kSqliteHeader[] = "SQLite format 3";  // and its zero byte: 16 bytes
constexpr const char* kWritingVerbs = "add, import, clear, delete";

// CheckStorePath handles missing and regular files itself, so the default is left for kinds
// without a name here.
const char* KindName(os::FileKind kind) {
    switch (kind) {
    case os::FileKind::kDirectory: return "a directory";
    case os::FileKind::kFifo: return "a FIFO (named pipe)";
    case os::FileKind::kDevice: return "a device";
    case os::FileKind::kSocket: return "a socket";
    default: return "not a regular file";
    }
}

}  // namespace

std::string StudyFolder(const std::string& path) {
    const std::string target = os::FollowLinks(path);
    std::string dir = os::FilePath(target.empty() ? path : target).parent_path().u8string();  // UTF-8 everywhere
    return dir.empty() ? "." : dir;
}

bool LooksLikeBundleText(const std::string& start) {
    const size_t mark = ByteOrderMarkLength(start);
    size_t first = start.find_first_not_of(" \t\r\n", mark);
    if (first == std::string::npos || start[first] != '{') return false;
    for (size_t i = mark; i < start.size(); ++i) {
        const char c = start[i];
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
}

StorePath LookAtStorePath(const std::string& path, const std::string& givenAs) {
    StorePath store{path, givenAs, os::InspectPath(path)};
    std::string start;
    if (store.facts.kind == os::FileKind::kRegular && os::ReadFileStart(path, kBundleLook, &start)) {
        store.plain = start.compare(0, sizeof kSqliteHeader, std::string(kSqliteHeader, sizeof kSqliteHeader)) == 0;
        store.bundle = LooksLikeBundleText(start);
    }
    return store;
}

void CheckStorePath(const StorePath& store, OpenMode mode) {
    const std::string& path = store.path;
    const os::FileKind kind = store.facts.kind;
    if (kind == os::FileKind::kMissing) {
        if (store.facts.link && os::FollowLinks(path).empty())
            throw ToolError("no study at " + path + ": it is a symbolic link in a loop (" + path + " -> " +
                                store.facts.linkTarget + " -> ... leads back to itself)",
                            "check the links, or give the study's own path " + store.givenAs);
        // The library never makes a new study through a link.
        if (store.facts.link)
            throw ToolError("no study at " + path + ": it is a symbolic link to " + store.facts.linkTarget +
                                ", which does not exist" +
                                (mode == OpenMode::kCreate ? "; a new study is never made through a link" : ""),
                            "check the link, or give the study's own path " + store.givenAs);
        if (mode == OpenMode::kCreate) return;
        throw ToolError("no study at " + path + ": the file does not exist",
                        "check the path given " + store.givenAs +
                            "; `merovin add` and `merovin import` create a new study");
    }
    if (kind != os::FileKind::kRegular)
        throw ToolError(path + " is " + KindName(kind) + ", not a study file",
                        "give the path of a study database file " + store.givenAs);
    if (mode != OpenMode::kRead) return;
    // Opening either of these would make the library write a study into it.
    const std::string untouched = "reading verbs never change a file: " + path + " was left as it is\n";
    if (store.facts.size == 0)
        throw ToolError(path + " is an empty file, not a study",
                        untouched + "a writing verb (" + kWritingVerbs + ") would make it a new encrypted study");
    if (store.plain)
        throw ToolError(path + " is a plain (unencrypted) SQLite database, not an encrypted study",
                        untouched + "if it is a plain study, a writing verb (" + kWritingVerbs +
                            ") would encrypt it in place, after which other programs cannot read it: keep a copy");
}

ToolError NotOpened(const StorePath& before, const std::string& logLines) {
    const std::string& path = before.path;
    const std::string target = os::FollowLinks(path);
    const std::string dir = StudyFolder(path);
    const std::string what = "cannot open the store " + path + ": ";
    ToolError named("");
    if (NamedCause("cannot open the store " + path, path, logLines, &named)) return named;
    if (before.facts.kind == os::FileKind::kMissing) {
        if (os::InspectPath(dir).kind != os::FileKind::kDirectory)
            return ToolError(what + "the directory " + dir + " does not exist",
                             logLines + "create it, or check the path");
        if (!os::DirectoryIsWritable(dir))
            return ToolError(what + "a new study cannot be made in " + dir + ": the directory is not writable",
                             logLines + "give a path in a directory you may write to");
    }
    if (before.bundle)
        return ToolError(what + "it is JSON text (a bundle or a document), not a study",
                         logLines + "`merovin --db NEW.db import " + path +
                             "` makes a study of a bundle; then give that study's path " + before.givenAs);
    if (before.plain) {
        std::string why = "it may be damaged, or another program's database, which the library does not take";
        if (!os::DirectoryIsWritable(dir))
            why = "encrypting it writes a new file beside it, and the directory " + dir + " is not writable; or " + why;
        return ToolError(what + "it is a plain (unencrypted) SQLite database that could not be made a study",
                         logLines + why);
    }
    // A journal left by a program that stopped in the middle of a write must
    // be rolled back before the study can be read, and that writes the study
    // and removes the journal: SQLite refuses the read where it cannot.
    const std::string journal = (target.empty() ? path : target) + "-journal";  // beside the file the links lead to
    if (os::InspectPath(journal).size > 0 && !os::DirectoryIsWritable(dir))
        return ToolError(what + "it holds a write that another program left half done (" + journal +
                             "), which must be rolled back first, and this user may not write " + dir,
                         logLines + "run the command once as a user who may write " + dir +
                             " (the study's owner): the first open rolls the half-done write back");
    return ToolError(what + "wrong key or not a study database",
                     logLines +
                         "the key is the library's setting MEROVIN_STORE_KEY (its default when unset); set the key "
                         "this study was made with, and check that the file is a study and writable");
}

}  // namespace tool
