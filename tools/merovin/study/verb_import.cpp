// import: a bundle into a study, all or nothing.
#include "study/verbs.h"

#include "bundle/bundle.h"
#include "study/import_record.h"
#include "base/errors.h"
#include "base/json_text.h"
#include "system/os.h"
#include "study/progress.h"
#include "study/write_transaction.h"

#include <merovin/merovin.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace tool {
namespace {

// Items handed to the library in one call: few calls, and a bounded document.
constexpr size_t kImportBatch = 10000;

// A check result other than these two, such as kVerified, passes without a note; RunImport
// mentions a verified MAC in its result line instead. The notes go to stderr, so stdout carries
// only the result.
void NoteCheck(BundleCheck check) {
    if (check == BundleCheck::kUnsigned)
        std::fprintf(stderr, "merovin: note: the bundle was not verified: it carries no MAC and "
                             "MEROVIN_BUNDLE_KEY is not set\n");
    else if (check == BundleCheck::kSignedUnchecked)
        std::fprintf(stderr, "merovin: note: the bundle carries a MAC that was not verified: "
                             "MEROVIN_BUNDLE_KEY is not set\n");
}

// A signed bundle is refused when it is another study's or older than the
// last signed bundle the study imported, unless the options say that is meant.
// Answers the record to write once the import is stored (null: none).
std::unique_ptr<ImportRecord> CheckReplay(const Bundle& bundle, Study& study, const Invocation& inv,
                                          const ImportOptions& options, const std::string& source) {
    if (bundle.check != BundleCheck::kVerified) return nullptr;
    const BundleHeader& header = bundle.header;
    if (header.exported.empty()) {
        std::fprintf(stderr, "merovin: warning: %s was signed by an earlier merovin: it names neither its study nor its "
                             "export time, so it was not checked for being another study's bundle or an older one\n",
                     source.c_str());
        return nullptr;
    }
    auto record = std::make_unique<ImportRecord>(ReadImportRecord(inv.db));
    const std::string onlyId = StudyOnlyId(study);
    const std::string identity = onlyId.empty() ? record->study : onlyId;
    if (!header.study.empty() && !identity.empty() && header.study != identity && !options.allowOtherStudy)
        throw ToolError(source + " is a bundle of the study '" + header.study + "', and " + inv.db + " is the study '" +
                            identity + "'; refused, nothing was written",
                        "import a bundle exported from this study, or give --allow-other-study to take another "
                        "study's bundle");
    if (!record->lastImport.empty() && header.exported < record->lastImport && !options.allowOlder)
        throw ToolError(source + " was exported at " + header.exported + ", before the bundle " + inv.db +
                            " last imported (exported at " + record->lastImport +
                            "): it would roll the study back; refused, nothing was written",
                        "import a newer bundle, or give --allow-older if going back to this one is meant");
    if (record->study.empty() && onlyId.empty()) record->study = header.study;  // a study made from its bundle
    if (header.exported > record->lastImport) record->lastImport = header.exported;
    return record;
}

}  // namespace

int RunImport(Verb& verb) {
    const Invocation& inv = verb.invocation();
    const ImportOptions& options = verb.options<ImportOptions>();
    std::string key;
    bool verify = BundleKeyFromEnvironment(&key);
    const std::string* file = inv.args.empty() ? nullptr : &inv.args[0];
    Bundle bundle = ReadBundle(ReadInput(file, inv.verb), verify ? &key : nullptr, InputName(file));
    NoteCheck(bundle.check);

    auto& study = verb.study();
    const std::unique_ptr<ImportRecord> record = CheckReplay(bundle, *study, inv, options, InputName(file));
    WriteTransaction transaction(verb.session(), study, "bundle");
    if (options.replace) {
        for (const auto& table : AllTables()) {
            try {
                study->Clear(table);
            } catch (const ToolError& error) {
                transaction.Abandon(
                    ToolError(std::string("import: emptying the study failed: ") + error.what(), error.hint()));
            }
        }
    }

    Progress progress("importing", bundle.itemCount, os::StandardErrorIsTerminal());
    auto itemDocument = [&](const TableSlots& table, const BundleSpan& span) {
        return std::string("{\"") + table.rootKey + "\":" + std::string(bundle.Item(span)) + "}";
    };
    std::string batch;
    for (const auto& part : bundle.tables) {
        const TableSlots& table = *part.table;
        const size_t total = part.items.size();
        for (size_t begin = 0; begin < total; begin += kImportBatch) {
            const size_t end = std::min(total, begin + kImportBatch);
            batch.assign("{\"").append(table.rootKey).append("\":[");
            for (size_t i = begin; i < end; ++i) {
                if (i != begin) batch.push_back(',');
                batch.append(bundle.Item(part.items[i]));
            }
            batch.append("]}");
            auto mark = study->LogMark();
            const int code = study->TryAddList(table, batch);
            if (code == STUDY_OK) {
                for (size_t i = begin; i < end; ++i) progress.Advance();
                continue;
            }
            // The list's answer does not say which item failed: add them one
            // by one (the transaction is abandoned anyway) for the item's
            // place and the library's own words about it.
            progress.Finish();
            for (size_t i = begin; i < end; ++i) {
                const std::string document = itemDocument(table, part.items[i]);
                auto itemMark = study->LogMark();
                const int itemCode = study->TryAdd(table, document);
                if (itemCode == STUDY_OK) continue;
                ToolError error = study->Describe(itemCode, table, "Add%", itemMark);
                std::string shown = document.size() > 300 ? document.substr(0, 300) + "..." : document;
                transaction.Abandon(ToolError("import of " + InputName(file) + " failed at " + table.key + " item " +
                                                  std::to_string(i + 1) + " of " + std::to_string(total) + ": " +
                                                  error.what(),
                                              "the item: " + shown + "\n" + error.hint()));
            }
            ToolError error = study->Describe(code, table, "Add%List", mark);
            transaction.Abandon(ToolError("import of " + InputName(file) + " failed at " + table.key + " items " +
                                              std::to_string(begin + 1) + " to " + std::to_string(end) + " of " +
                                              std::to_string(total) + ": " + error.what(),
                                          error.hint()));
        }
    }
    progress.Finish();
    transaction.Commit("import of " + InputName(file));
    if (record) {
        try {
            WriteImportRecord(inv.db, *record);
        } catch (const ToolError& error) {
            std::fprintf(stderr, "merovin: warning: the import is stored, but not its record: %s; an older bundle "
                                 "imported next will not be refused\n",
                         error.what());
        }
    }
    // The line that says the import is done, with the rows it added when they
    // could be counted (null when not). It allocates nothing: the import is
    // stored whatever happens to memory now.
    auto sayImported = [&](const long long* added) {
        char rows[48] = "";
        if (added) std::snprintf(rows, sizeof rows, ": %lld row%s added", *added, *added == 1 ? "" : "s");
        std::printf("imported %zu item%s into %s%s%s%s\n", bundle.itemCount, bundle.itemCount == 1 ? "" : "s",
                    inv.db.c_str(), rows, options.replace ? " after emptying it" : "",
                    bundle.check == BundleCheck::kVerified ? " (bundle MAC verified)" : "");
    };
    // Stored: what fails from here on takes only the count of rows from the
    // line, never the import's success.
    std::vector<int> after;
    try {
        after = CountAll(*study);
    } catch (const std::exception& error) {
        sayImported(nullptr);
        std::fprintf(stderr, "merovin: note: the import is stored, but the rows it added could not be counted: %s\n",
                     error.what());
        return kExitDone;
    }
    // Rows, not items: an item equal to another under its table's uniqueness
    // rule replaces that row instead of adding one.
    long long added = 0;
    for (size_t i = 0; i < after.size(); ++i) added += after[i] - (options.replace ? 0 : transaction.before()[i]);
    sayImported(&added);
    if (added < static_cast<long long>(bundle.itemCount))
        std::printf("(items equal to a stored row, or to each other, under a table's uniqueness rule "
                    "replaced that row)\n");
    return kExitDone;
}

}  // namespace tool
