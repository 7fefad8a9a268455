// The fleet's snapshot reader (what `merovin fleet push` reads) on an
// arbitrary file, with MEROVIN_BUNDLE_KEY unset and set to the key the seed
// bundles are signed with. Text that is not a bundle goes to the library as a
// study; no library is found here, so that path ends at once, as a refusal.
//   ReadSnapshot either throws ToolError (nothing else) or hands out a bundle
//   snapshot whose items are those of the bundle the tool reads from the same
//   text: table by table in slot order, one per identity in the order each
//   identity first comes, each with the content of the last item of that
//   identity; the workstation's id is the first TerminalInfo item's "onlyid"
//   string. What it reads with the key it reads alike without one.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "fuzz/fuzz_check.h"
#include "base/errors.h"
#include "base/json_text.h"
#include "bundle/bundle.h"
#include "fleet/fleet_store.h"
#include "fleet/item_identity.h"
#include "fleet/snapshot.h"
#include "study/session.h"

namespace {

const char* const kKey = "fuzz-key";  // fuzz/corpus/fuzz_snapshot's signed seeds

std::string scratch;  // removed when the run ends

std::string Scratch() {
    scratch = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/fuzz-snapshot-XXXXXX";
    if (!mkdtemp(scratch.data())) fuzzing::Fail("no scratch directory");
    std::atexit([] { rmdir(scratch.c_str()); });
    return scratch;
}

bool Read(tool::Session& session, const std::string& path, const char* key, fleet::Snapshot* snapshot) {
    if (key) setenv("MEROVIN_BUNDLE_KEY", key, 1);
    else unsetenv("MEROVIN_BUNDLE_KEY");
    try {
        *snapshot = fleet::ReadSnapshot(session, path);
        return true;
    } catch (const tool::ToolError&) {
        return false;
    }
}

// What the snapshot of this bundle holds, worked out from the bundle's items.
void CheckAgainstBundle(const fleet::Snapshot& snapshot, const std::string& text) {
    if (snapshot.kind != "bundle") fuzzing::Fail("a snapshot of text that is not said to be a bundle");
    tool::Bundle bundle;
    try {
        bundle = tool::ReadBundle(text, nullptr, "the input");
    } catch (const tool::ToolError& error) {
        fuzzing::Fail(std::string("a snapshot of text the bundle reader refuses: ") + error.what());
    }
    std::vector<fleet::StagedItem> expected;
    std::string onlyId;
    for (const auto& part : bundle.tables) {
        std::map<std::string, size_t> at;
        for (const auto& span : part.items) {
            Json::Value item;
            std::string error;
            if (!tool::ParseStrict(bundle.Item(span), &item, &error)) fuzzing::Fail("an item that does not parse");
            const int index = fleet::TableIndex(*part.table);
            const Json::Value& read = item;  // looked at only: a const member lookup adds no member
            if (index == fleet::kTerminalInfoIndex && onlyId.empty() && read["onlyid"].isString())
                onlyId = read["onlyid"].asString();
            std::string ident = fleet::IdentityOf(*part.table, item);
            auto [place, fresh] = at.emplace(ident, expected.size());
            if (fresh) expected.push_back({index, std::move(ident), fleet::ContentOf(item)});
            else expected[place->second].body = fleet::ContentOf(item);
        }
    }
    if (snapshot.onlyId != onlyId) fuzzing::Fail("onlyid \"" + snapshot.onlyId + "\", not \"" + onlyId + "\"");
    if (snapshot.items.size() != expected.size())
        fuzzing::Fail(std::to_string(snapshot.items.size()) + " items, not " + std::to_string(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& got = snapshot.items[i];
        if (got.table != expected[i].table || got.ident != expected[i].ident || got.body != expected[i].body)
            fuzzing::Fail("item " + std::to_string(i + 1) + " is table " + std::to_string(got.table) + " " + got.ident +
                          " " + got.body + ", not table " + std::to_string(expected[i].table) + " " +
                          expected[i].ident + " " + expected[i].body);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = Scratch();
    static const std::string path = dir + "/snapshot";
    static tool::Invocation invocation = [] {
        tool::Invocation given;
        given.verb = "fleet push";
        given.libDir = dir + "/no-library-here";
        return given;
    }();
    static tool::Session session(invocation);

    const std::string text(reinterpret_cast<const char*>(data), size);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0)
        fuzzing::Fail("cannot write " + path);

    fleet::Snapshot open, keyed;
    const bool readOpen = Read(session, path, nullptr, &open);
    const bool readKeyed = Read(session, path, kKey, &keyed);
    if (readOpen) CheckAgainstBundle(open, text);
    if (readKeyed) {
        if (!readOpen) fuzzing::Fail("read with the key, refused without one");
        CheckAgainstBundle(keyed, text);
    }
    std::remove(path.c_str());
    return 0;
}
