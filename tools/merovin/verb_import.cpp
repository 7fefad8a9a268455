// import: a bundle into a study, all or nothing.
//
// Every add runs inside one transaction. The header has no rollback slot, so
// on a failure the store object is released without CommitTransaction: its
// executor closes the connection with the transaction open, and the database
// rolls it back. The store is then opened again to confirm that it holds what
// it held before.
#include "verbs.h"

#include "bundle.h"
#include "errors.h"
#include "json_text.h"
#include "os.h"
#include "progress.h"

#include <merovin/merovin.h>

#include <cstdio>

namespace tool {
namespace {

std::vector<int> CountAll(Study& study) {
    std::vector<int> counts;
    for (const auto& table : AllTables()) counts.push_back(study.Count(table));
    return counts;
}

// Drops the open transaction and confirms that the store is as it was.
[[noreturn]] void Abandon(Session& session, std::unique_ptr<Study>& study, const std::vector<int>& before,
                          const ToolError& failure) {
    study.reset();  // Release without commit: the transaction is rolled back
    std::string hint = failure.hint();
    auto addLine = [&hint](const std::string& line) { hint += (hint.empty() ? "" : "\n") + line; };
    std::vector<int> after;
    try {
        auto reopened = session.Open(session.invocation().db, OpenMode::kExisting);
        after = CountAll(*reopened);
    } catch (const ToolError& reopenFailure) {
        addLine(std::string("could not check the study afterwards: ") + reopenFailure.what());
        throw ToolError(failure.what(), hint);
    }
    if (after != before) {
        std::string changed;
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] != before[i])
                changed += std::string("\n  ") + AllTables()[i].key + ": " + std::to_string(before[i]) +
                           " rows before, " + std::to_string(after[i]) + " now";
        addLine("restore the study from a copy, and report this fault of the library");
        throw ToolError(std::string(failure.what()) +
                            "\nand the study was NOT rolled back: the failed import left rows behind:" + changed,
                        hint);
    }
    addLine("nothing of the bundle was kept: the study is as it was");
    throw ToolError(failure.what(), hint);
}

void NoteCheck(BundleCheck check) {
    if (check == BundleCheck::kUnsigned)
        std::fprintf(stderr, "merovin: note: the bundle was not verified: it carries no MAC and "
                             "MEROVIN_BUNDLE_KEY is not set\n");
    else if (check == BundleCheck::kSignedUnchecked)
        std::fprintf(stderr, "merovin: note: the bundle carries a MAC that was not verified: "
                             "MEROVIN_BUNDLE_KEY is not set\n");
}

}  // namespace

int RunImport(Session& session) {
    const Invocation& inv = session.invocation();
    std::string key;
    bool verify = BundleKeyFromEnvironment(&key);
    const std::string* file = inv.args.empty() ? nullptr : &inv.args[0];
    Bundle bundle = ReadBundle(ReadInput(file, inv.verb), verify ? &key : nullptr, InputName(file));
    NoteCheck(bundle.check);

    auto study = session.Open(inv.db, OpenMode::kCreate);
    std::vector<int> before = CountAll(*study);
    study->BeginTransaction();
    if (inv.replace) {
        for (const auto& table : AllTables()) {
            try {
                study->Clear(table);
            } catch (const ToolError& error) {
                Abandon(session, study, before,
                        ToolError(std::string("import: emptying the study failed: ") + error.what(), error.hint()));
            }
        }
    }

    Progress progress("importing", bundle.itemCount, os::StandardErrorIsTerminal());
    for (const auto& part : bundle.tables) {
        const TableSlots& table = *part.table;
        const size_t total = part.items.size();
        for (size_t i = 0; i < total; ++i) {
            std::string document = std::string("{\"") + table.rootKey + "\":" + std::string(bundle.Item(part.items[i])) + "}";
            auto mark = study->LogMark();
            int code = study->TryAdd(table, document);
            if (code != STUDY_OK) {
                progress.Finish();
                ToolError error = study->Describe(code, table, "Add%", mark);
                std::string shown = document.size() > 300 ? document.substr(0, 300) + "..." : document;
                Abandon(session, study, before,
                        ToolError("import of " + InputName(file) + " failed at " + table.key + " item " +
                                      std::to_string(i + 1) + " of " + std::to_string(total) + ": " + error.what(),
                                  "the item: " + shown + "\n" + error.hint()));
            }
            progress.Advance();
        }
    }
    progress.Finish();
    if (!study->CommitTransaction())
        Abandon(session, study, before,
                ToolError("import of " + InputName(file) + " failed: CommitTransaction answered 0 (the commit failed)",
                          "the study may be locked by another program, read-only or full; try again"));
    // Rows, not items: an item equal to another under its table's uniqueness
    // rule replaces that row instead of adding one.
    long long added = 0;
    const std::vector<int> after = CountAll(*study);
    for (size_t i = 0; i < after.size(); ++i) added += after[i] - (inv.replace ? 0 : before[i]);
    std::printf("imported %zu item%s into %s: %lld row%s added%s%s\n", bundle.itemCount,
                bundle.itemCount == 1 ? "" : "s", inv.db.c_str(), added, added == 1 ? "" : "s",
                inv.replace ? " after emptying it" : "",
                bundle.check == BundleCheck::kVerified ? " (bundle MAC verified)" : "");
    if (added < static_cast<long long>(bundle.itemCount))
        std::printf("(items equal to a stored row, or to each other, under a table's uniqueness rule "
                    "replaced that row)\n");
    return kExitDone;
}

}  // namespace tool
