// Loads the log component given as argv[1] in a fresh process and logs argv[2]
// once, so that a test can see where a process's first GetTraceSink writes;
// with a third argument "without-standard-error", in a process that has none.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "components/trace_sink.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {
void Log(ITraceSink* sink, const char* format, ...) {
    va_list args;
    va_start(args, format);
    sink->LogNarrow(1, "child", 1, format, args);
    va_end(args);
}
}  // namespace

int main(int argc, char** argv) {
    const bool withoutStandardError = argc == 4 && std::strcmp(argv[3], "without-standard-error") == 0;
    if (argc != 3 && !withoutStandardError) {
        std::fprintf(stderr, "usage: %s LIBRARY MESSAGE [without-standard-error]\n", argv[0]);
        return 2;
    }
    if (withoutStandardError) testsupport::DropStandardError();
    platform::ModuleHandle module = platform::LoadModule(testsupport::Widen(argv[1]));
    auto get = reinterpret_cast<GetTraceSinkFn>(platform::FindExport(module, TRACESINK_EXPORT_NAME));
    ITraceSink* sink = get ? get() : nullptr;
    if (!sink) {
        std::fprintf(stderr, "cannot get the log object from %s\n", argv[1]);
        return 1;
    }
    Log(sink, "%s", argv[2]);
    return 0;
}
