// The one-pass document reader against JsonCpp's tree converters: every input
// must get the same answer, the same records and the same log lines from both.
// The first byte picks the kind and whether the text is read as a list or as
// an item document; the rest is the text, up to a zero byte as a host's ends.
#include <cstddef>
#include <cstdint>

#include "fuzz/kinds_for_fuzz.h"
#include "kinds/json_differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string text(bytes.c_str());
    int pick = data[0] % 14;
    fuzzing::ForEachKind([&](auto kind) {
        using R = decltype(kind);
        if (pick == 0 || pick == 1) {
            const std::string diff = pick == 0 ? differential::CompareList<R>(text) : differential::CompareItem<R>(text);
            if (!diff.empty()) fuzzing::Fail(diff + "\non the text: " + text);
        }
        pick -= 2;
    });
    return 0;
}
