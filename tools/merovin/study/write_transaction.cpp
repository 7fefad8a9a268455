/*
 * Brackets a verb's writes in one transaction and checks by row counts, after a failure, that none
 * of them stayed. The constructor counts the tables and then begins; the caller writes through the
 * same study pointer and ends with Commit, or with Abandon when a write fails. Abandon empties
 * that shared pointer and leaves by throwing, so the caller must not use the study afterwards. A
 * failed Commit takes the same way out.
 */
#include "study/write_transaction.h"

#include "library/busy.h"
#include "system/os.h"

#include <algorithm>

namespace tool {

// Index i of the result belongs to AllTables()[i]; Abandon relies on this to name a changed table.
std::vector<int> CountAll(Study& study) {
    std::vector<int> counts;
    for (const auto& table : AllTables()) counts.push_back(study.Count(table));
    return counts;
}

WriteTransaction::WriteTransaction(Session& session, std::unique_ptr<Study>& study, std::string subject)
    : session_(session), study_(study), subject_(std::move(subject)), before_(CountAll(*study)) {
    // Marked before the begin, so that LogSince returns the lines of this call; the refusal is
    // recognised from them.
    auto mark = study_->LogMark();
    study_->BeginTransaction();
    // A begin refused because another program holds the study: nothing is
    // written, and the writes would only fail one by one.
    const std::string logLines = study_->LogSince(mark);
    if (HeldByAnotherProgram(logLines)) {
        study_.reset();
        throw InUse(session_.invocation().db, logLines + "nothing of the " + subject_ + " was written\n");
    }
}

void WriteTransaction::Abandon(const ToolError& failure) {
    study_.reset();  // Release without commit: the transaction is rolled back
    std::string hint = failure.hint();
    auto addLine = [&hint](const std::string& line) { hint += (hint.empty() ? "" : "\n") + line; };
    std::vector<int> after;
    try {
        auto reopened = session_.Open(session_.invocation().db, OpenMode::kExisting);
        after = CountAll(*reopened);
    } catch (const ToolError& reopenFailure) {
        addLine(std::string("could not check the study afterwards: ") + reopenFailure.what());
        throw ToolError(failure.what(), hint);
    }
    if (after != before_) {
        std::string changed;
        // With 5 rows before and 7 now, a table gets one line; tables with equal counts are left
        // out.
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] != before_[i])
                changed += std::string("\n  ") + AllTables()[i].key + ": " + std::to_string(before_[i]) +
                           " rows before, " + std::to_string(after[i]) + " now";
        addLine("restore the study from a copy, and report this fault of the library");
        throw ToolError(std::string(failure.what()) + "\nand the study was NOT rolled back: the failed " +
                            session_.invocation().verb + " left rows behind:" + changed,
                        hint);
    }
    const std::string& db = session_.invocation().db;
    // Both conditions matter: a study that was there before stays even when it is empty. The
    // reopened study closed with the try block, so it no longer holds the file.
    if (session_.MadeStudy(db) && std::all_of(after.begin(), after.end(), [](int rows) { return rows == 0; })) {
        // A failed first write leaves no empty study behind to be mistaken
        // for one that was filled.
        os::RemoveQuietly(db);
        os::RemoveQuietly(db, "-journal");
        addLine("nothing of the " + subject_ + " was kept, and the new study " + db + " was not left behind");
        throw ToolError(failure.what(), hint);
    }
    addLine("nothing of the " + subject_ + " was kept: the study is as it was");
    throw ToolError(failure.what(), hint);
}

void WriteTransaction::Commit(const std::string& what) {
    auto mark = study_->LogMark();
    if (study_->CommitTransaction()) return;
    // Read before Abandon, which releases the study and its log with it.
    const std::string logLines = study_->LogSince(mark);
    ToolError named("");
    if (NamedCause(what + " failed: CommitTransaction answered 0", session_.invocation().db, logLines, &named))
        Abandon(named);
    // Reached only when NamedCause found no specific cause, since Abandon does not return.
    Abandon(ToolError(what + " failed: CommitTransaction answered 0 (the commit failed)",
                      logLines + "the study may be locked by another program, read-only or full; try again"));
}

}  // namespace tool
