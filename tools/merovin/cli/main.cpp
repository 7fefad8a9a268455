// merovin: a command-line host of the Merovin store library.
#include "cli/command_line.h"
#include "base/errors.h"
#include "cli/help.h"
#include "study/verb.h"
#include "cli/verb_table.h"
#include "system/os.h"
#include "study/session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Writes text to stderr line by line with prefix before each, so a hint of several lines is
// indented throughout. Empty lines are dropped: "a\n\nb" prints two lines, and an empty hint
// prints nothing.
void PrintLines(const std::string& text, const char* prefix) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a line break. The end is then the size of the text, and start
        // moves beyond it, which ends the loop.
        if (end == std::string::npos) end = text.size();
        if (end > start) std::fprintf(stderr, "%s%s\n", prefix, text.substr(start, end - start).c_str());
        start = end + 1;
    }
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
        // The verb's row is its dispatch: its function, with what the row says it needs.
        const tool::VerbRow& row = *tool::FindVerb(invocation.verb);
        tool::Session session(invocation);
        int status = tool::kExitFailed;
        {
            tool::Verb verb(session);  // what it opened is let go before the output is finished
            status = row.function(verb);
        }
        return Written(status);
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
