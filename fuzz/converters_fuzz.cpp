// The converters of every kind on arbitrary bytes: none may crash or let an
// exception out, and whatever a converter accepts must survive being written
// and read again unchanged.
#include <cstddef>
#include <cstdint>

#include "fuzz/kinds_for_fuzz.h"

namespace {

// Takes the text through the list converter and the single-item converter independently, as a text
// refused by one may still be accepted by the other. FirstDifference gets no member to skip here,
// so the id must survive the round trip as well.
template <class R>
void CheckKind(const std::string& text) {
    const char* root = kinds::KindTraits<R>::RootKey();
    std::list<R> items;
    if (ConvJsonToListObject(text, items)) {
        std::string written;
        if (!ConvListObjectToJson(items, written)) fuzzing::Fail(std::string(root) + ": an accepted list did not write");
        if (written.empty() || written.back() != '\n') fuzzing::Fail(std::string(root) + ": written text lacks its line feed");
        // An empty list is held only to the line feed check above; reading it back is not asked
        // for.
        if (!items.empty()) {
            std::list<R> again;
            if (!ConvJsonToListObject(written, again) || again.size() != items.size())
                fuzzing::Fail(std::string(root) + ": the written list does not read back: " + written);
            // The sizes were found equal above, so b can step along with items without running
            // past the end.
            auto b = again.begin();
            for (const R& a : items) {
                const std::string diff = fuzzing::FirstDifference(a, *b++);
                if (!diff.empty()) fuzzing::Fail(std::string(root) + ": member " + diff + " changed in " + written);
            }
        }
    }
    R item{};
    if (ConvJsonToObject(text, item)) {
        std::string written;
        std::list<R> again;
        // Wrapped in a list of one because writing goes through the list converter; the size test
        // also guards again.front() below.
        if (!ConvListObjectToJson(std::list<R>{item}, written) || !ConvJsonToListObject(written, again) ||
            again.size() != 1)
            fuzzing::Fail(std::string(root) + ": an accepted item does not write and read back: " + written);
        const std::string diff = fuzzing::FirstDifference(item, again.front());
        if (!diff.empty()) fuzzing::Fail(std::string(root) + ": member " + diff + " of an item changed in " + written);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Only the type of the visited record matters; its value is ignored.
    fuzzing::ForEachKind([&](auto kind) { CheckKind<decltype(kind)>(text); });
    return 0;
}
