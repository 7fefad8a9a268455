// All or nothing for a verb that writes: every write between the start and
// Commit lands together, or none does.
//
// The header has no rollback slot, so a failure releases the store object
// without CommitTransaction: its executor closes the connection with the
// transaction open, and the database rolls it back. The study is then opened
// again to confirm that it holds what it held before.
#ifndef MEROVIN_TOOL_WRITE_TRANSACTION_H
#define MEROVIN_TOOL_WRITE_TRANSACTION_H

#include "base/errors.h"
#include "study/session.h"

#include <memory>
#include <string>
#include <vector>

namespace tool {

// The row count of every table, in slot order.
std::vector<int> CountAll(Study& study);

class WriteTransaction {
public:
    // subject names what is written, for messages ("bundle", "document").
    WriteTransaction(Session& session, std::unique_ptr<Study>& study, std::string subject);

    const std::vector<int>& before() const { return before_; }

    // Drops every write since the start and throws failure, its hint telling
    // whether the study is as it was.
    [[noreturn]] void Abandon(const ToolError& failure);

    // Commits, or abandons when the commit fails; what names the operation.
    void Commit(const std::string& what);

private:
    Session& session_;
    std::unique_ptr<Study>& study_;
    std::string subject_;
    std::vector<int> before_;
};

}  // namespace tool

#endif
