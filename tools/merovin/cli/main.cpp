// merovin: a command-line host of the Merovin store library.
#include "cli/command_line.h"
#include "base/errors.h"
#include "cli/help.h"
#include "cli/verb_version.h"
#include "system/os.h"
#include "study/session.h"
#include "study/verbs.h"
#ifdef MEROVIN_HAVE_FLEET
#include "fleet/fleet_verbs.h"
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

void PrintLines(const std::string& text, const char* prefix) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) std::fprintf(stderr, "%s%s\n", prefix, text.substr(start, end - start).c_str());
        start = end + 1;
    }
}

int RunVerb(tool::Session& session) {
    const std::string& verb = session.invocation().verb;
    if (verb == "tables") return tool::RunTables(session);
    if (verb == "count") return tool::RunCount(session);
    if (verb == "list") return tool::RunList(session);
    if (verb == "add") return tool::RunAdd(session);
    if (verb == "clear") return tool::RunClear(session);
    if (verb == "delete") return tool::RunDelete(session);
    if (verb == "export") return tool::RunExport(session);
    if (verb == "import") return tool::RunImport(session);
    if (verb == "diff") return tool::RunDiff(session);
    if (verb == "check") return tool::RunCheck(session);
    if (verb == "salvage") return tool::RunSalvage(session);
    if (verb == "version") return tool::RunVersion(session);
    if (verb.rfind("fleet ", 0) == 0) {
#ifdef MEROVIN_HAVE_FLEET
        return fleet::RunFleetVerb(session);
#else
        throw tool::ToolError("fleet is not available in this build of merovin",
                              "use a Linux build made with libpq and SQLite");
#endif
    }
    throw tool::UsageError("unknown verb '" + verb + "'", "");
}

// A verb is done only when what it wrote reached standard output: the last
// of it is written here, and a write that failed on the way fails the verb.
int Written(int status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout)) return status;
    if (tool::os::StandardOutputWasClosed())
        std::fputs("merovin: cannot write to standard output: it is closed\n", stderr);
    else if (!flushed && errno != 0)
        std::fprintf(stderr, "merovin: cannot write to standard output: %s\n", std::strerror(errno));
    else
        std::fputs("merovin: cannot write to standard output: part of the output was lost\n", stderr);
    return tool::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        tool::os::PrepareStandardStreams();
        std::vector<std::string> words = tool::os::Arguments(argc, argv);
        std::vector<char*> pointers;
        for (auto& word : words) pointers.push_back(&word[0]);
        pointers.push_back(nullptr);
        tool::Invocation invocation = tool::ParseCommandLine(static_cast<int>(words.size()), pointers.data());
        if (invocation.help) {
            std::string text = tool::VerbHelp(invocation.verb);
            std::fputs(text.c_str(), stdout);
            return Written(tool::kExitDone);
        }
        tool::Session session(invocation);
        return Written(RunVerb(session));
    } catch (const tool::UsageError& error) {
        std::fprintf(stderr, "merovin: %s\nusage: %s\n", error.what(), tool::UsageLine(error.verb()).c_str());
        if (!error.verb().empty()) std::fprintf(stderr, "(merovin %s --help tells more)\n", error.verb().c_str());
        return tool::kExitUsage;
    } catch (const tool::ToolError& error) {
        PrintLines(std::string("merovin: ") + error.what(), "");
        PrintLines(error.hint(), "  ");
        return tool::kExitFailed;
    } catch (const std::bad_alloc&) {
        std::fputs("merovin: ran out of memory\n"
                   "  the input or the study is too large for the free memory; free memory, or work in smaller parts\n",
                   stderr);
        return tool::kExitFailed;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "merovin: unexpected failure: %s\n", error.what());
        return tool::kExitFailed;
    }
}
