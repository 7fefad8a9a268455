// list, add, clear, delete: one table at a time.
#include "study/verbs.h"

#include "base/errors.h"
#include "base/json_text.h"
#include "study/write_transaction.h"

#include <merovin/merovin.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tool {
namespace {

struct DocumentShape {
    bool oneItem = false;         // an item document: for the Add<T> slot
    Json::ArrayIndex items = 0;
};

// The tool's one parse of a document: its shape, and why the library may
// refuse it as far as the tool can see ("" when nothing is plainly wrong).
// The tree is gone before the library parses the text.
struct DocumentReading {
    DocumentShape shape;
    std::string diagnosis;
};

DocumentReading ReadDocument(const std::string& text, const TableSlots& table) {
    DocumentReading reading;
    Json::Value root;
    std::string error;
    const std::string expected = std::string(table.key) + " takes {\"" + table.rootKey + "\":[{...},...]} or {\"" +
                                 table.rootKey + "\":{...}}";
    if (!ParseLenient(text, &root, &error)) {
        reading.diagnosis = "the text is not JSON: " + error;
        return reading;
    }
    if (!root.isObject()) {
        reading.diagnosis = "the document is not a JSON object; " + expected;
        return reading;
    }
    const Json::Value& content = static_cast<const Json::Value&>(root)[table.rootKey];  // null when missing
    reading.shape.oneItem = content.isObject();
    reading.shape.items = reading.shape.oneItem ? 1 : content.isArray() ? content.size() : 0;
    if (!root.isMember(table.rootKey)) {
        std::string found;
        for (const auto& name : root.getMemberNames()) found += (found.empty() ? "" : ", ") + ("\"" + name + "\"");
        reading.diagnosis = "the document has no member \"" + std::string(table.rootKey) + "\"" +
                            (found.empty() ? "" : " (it has " + found + ")") + "; " + expected;
    } else if (!content.isArray() && !content.isObject()) {
        reading.diagnosis = "\"" + std::string(table.rootKey) + "\" is neither a list nor an item; " + expected;
    } else if (content.isArray()) {
        for (Json::ArrayIndex i = 0; i < content.size() && reading.diagnosis.empty(); ++i)
            if (!content[i].isObject() && !content[i].isNull())
                reading.diagnosis = "item " + std::to_string(i + 1) + " is not an object";
    }
    return reading;
}

// A look at a document's structure without building its tree: whitespace and
// comments as the lenient reader takes them. Unsure (false) wherever the
// text leaves the plain forms; the parse above then decides.
class ShapeScan {
public:
    explicit ShapeScan(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool Shape(std::string_view rootKey, DocumentShape* shape) {
        Blank();
        if (!Take('{')) return false;
        Blank();
        if (Take('}')) return true;  // no root member: a list of nothing
        while (true) {
            std::string_view key;
            if (!Key(&key)) return false;
            Blank();
            if (!Take(':')) return false;
            Blank();
            bool counted = false;
            if (key == rootKey) {
                // A later member of the same name replaces an earlier one.
                if (p_ == end_) return false;
                *shape = DocumentShape{};
                if (*p_ == '{') {
                    shape->oneItem = true;
                    shape->items = 1;
                } else if (*p_ == '[') {
                    if (!CountItems(&shape->items)) return false;
                    counted = true;
                }
            }
            if (!counted && !Value(0)) return false;
            Blank();
            if (Take('}')) return true;  // what follows the root is not read
            if (!Take(',')) return false;
            Blank();
        }
    }

private:
    static constexpr int kMaxDepth = 1000;

    bool Take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    void Blank() {
        while (p_ != end_) {
            if (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r') {
                ++p_;
            } else if (*p_ == '/' && end_ - p_ > 1 && p_[1] == '/') {
                while (p_ != end_ && *p_ != '\n' && *p_ != '\r') ++p_;
            } else if (*p_ == '/' && end_ - p_ > 1 && p_[1] == '*') {
                const char* close = nullptr;
                for (const char* q = p_ + 2; end_ - q > 1; ++q)
                    if (q[0] == '*' && q[1] == '/') {
                        close = q;
                        break;
                    }
                if (!close) return;  // left for the caller to trip over
                p_ = close + 2;
            } else {
                return;
            }
        }
    }

    // A member name without escapes.
    bool Key(std::string_view* key) {
        if (!Take('"')) return false;
        const char* start = p_;
        while (p_ != end_ && *p_ != '"') {
            if (*p_ == '\\' || static_cast<unsigned char>(*p_) < 0x20) return false;
            ++p_;
        }
        if (p_ == end_) return false;
        *key = std::string_view(start, static_cast<size_t>(p_ - start));
        ++p_;
        return true;
    }

    bool String() {
        ++p_;  // the opening quote
        while (p_ != end_ && *p_ != '"') {
            if (*p_ == '\\') {
                if (end_ - p_ < 2) return false;
                ++p_;
            }
            ++p_;
        }
        return Take('"');
    }

    // The elements of an array from its opening bracket.
    bool CountItems(Json::ArrayIndex* count) {
        ++p_;
        Blank();
        *count = 0;
        if (Take(']')) return true;
        while (true) {
            if (!Value(1)) return false;
            ++*count;
            Blank();
            if (Take(']')) return true;
            if (!Take(',')) return false;
            Blank();
        }
    }

    bool Value(int depth) {
        if (p_ == end_ || depth > kMaxDepth) return false;
        const char c = *p_;
        if (c == '"') return String();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++p_;
            Blank();
            if (Take(close)) return true;
            while (true) {
                if (c == '{') {
                    if (p_ == end_ || *p_ != '"' || !String()) return false;
                    Blank();
                    if (!Take(':')) return false;
                    Blank();
                }
                if (!Value(depth + 1)) return false;
                Blank();
                if (Take(close)) return true;
                if (!Take(',')) return false;
                Blank();
            }
        }
        // A number or a literal: only its plain characters.
        const char* start = p_;
        while (p_ != end_ && ((*p_ >= '0' && *p_ <= '9') || (*p_ >= 'a' && *p_ <= 'z') || *p_ == '-' ||
                              *p_ == '+' || *p_ == '.' || *p_ == 'E'))
            ++p_;
        return p_ != start;
    }

    const char* p_;
    const char* end_;
};

}  // namespace

// A table of at most this many items is listed by one page statement on the
// study itself: one short read, where a copy of the whole study costs as much
// as the study's size.
constexpr int kListedAtOnce = 1000;

// The whole table as one page of the study itself when it holds no more than
// kListedAtOnce items, else nothing (and a page that failed is left to the
// list from a copy, whose answer is the one shown).
std::optional<LibraryText> SmallTableAtOnce(Study& study, const TableSlots& table) {
    try {
        LibraryText page = study.Page(table, 1, kListedAtOnce + 1);
        DocumentShape shape;
        if (ShapeScan(page.text()).Shape(table.rootKey, &shape) && !shape.oneItem && shape.items <= kListedAtOnce)
            return page;
    } catch (const ToolError&) {
    }
    return std::nullopt;
}

int RunList(Verb& verb) {
    const Invocation& inv = verb.invocation();
    const auto& options = verb.options<ListOptions>();
    const TableSlots& table = RequireTable(inv.args[0], inv.verb);
    const bool paged = options.page || options.pageSize;
    // A page is one short statement, one moment by itself, and so is a small
    // table read whole; a larger one is read from a copy, so that the study is
    // not held while every row is read.
    auto& study = verb.study();
    std::optional<LibraryText> text =
        paged ? std::optional<LibraryText>(study->Page(table, options.page.value_or(1), options.pageSize.value_or(50)))
              : SmallTableAtOnce(*study, table);
    if (!text) {
        study.reset();
        study = verb.session().OpenSnapshot(inv.db);
        text.emplace(study->List(table));
    }
    if (options.pretty) {
        Json::Value root;
        std::string error;
        if (!ParseLenient(text->text(), &root, &error))
            throw ToolError("the library handed out text that is not JSON: " + error,
                            "list it without --pretty to see the text as it is");
        std::string pretty = WritePretty(root);
        std::fwrite(pretty.data(), 1, pretty.size(), stdout);
    } else {
        std::fwrite(text->text().data(), 1, text->text().size(), stdout);
    }
    if (std::fflush(stdout) != 0) throw ToolError("cannot write to standard output");
    return kExitDone;
}

int RunAdd(Verb& verb) {
    const Invocation& inv = verb.invocation();
    const TableSlots& table = RequireTable(inv.args[0], inv.verb);
    const std::string* file = inv.args.size() > 1 ? &inv.args[1] : nullptr;
    std::string text = ReadInput(file, inv.verb);
    if (text.find('\0') != std::string::npos)
        throw ToolError(InputName(file) + " holds a zero byte",
                        "the library reads a document only up to its first zero byte; remove it");

    // The library decides; the tool only picks the slot and counts the items,
    // from a look at the text's structure where that is plain, else from its
    // one parse, which also says what is wrong should the library refuse it.
    DocumentReading reading;
    const bool scanned = ShapeScan(text).Shape(table.rootKey, &reading.shape);
    if (!scanned) reading = ReadDocument(text, table);

    // One transaction: the items land together (and fast), or none does.
    auto& study = verb.study();
    WriteTransaction transaction(verb.session(), study, "document");
    auto mark = study->LogMark();
    DocumentShape& shape = reading.shape;
    int code = shape.oneItem ? study->TryAdd(table, text) : study->TryAddList(table, text);
    if (code != STUDY_OK && scanned) {
        // A refused text may be one the look took for plainer than it is: the
        // parse picks the slot whose answer is shown (the transaction is
        // abandoned, whatever the first call kept).
        const DocumentReading parsed = ReadDocument(text, table);
        if (parsed.shape.oneItem != shape.oneItem) {
            mark = study->LogMark();
            code = parsed.shape.oneItem ? study->TryAdd(table, text) : study->TryAddList(table, text);
        }
        reading = parsed;
    }
    if (code != STUDY_OK) {
        ToolError error = study->Describe(code, table, shape.oneItem ? "Add%" : "Add%List", mark);
        const std::string diagnosis = code == STUDY_ERR_JSON ? reading.diagnosis : "";
        transaction.Abandon(ToolError(std::string(error.what()) + " for " + InputName(file),
                                      (diagnosis.empty() ? "" : diagnosis + "\n") + error.hint()));
    }
    transaction.Commit("add of " + InputName(file));
    int rows = study->Count(table);
    std::printf("added %u item%s to %s (%d row%s now)\n", shape.items, shape.items == 1 ? "" : "s", table.key, rows,
                rows == 1 ? "" : "s");
    return kExitDone;
}

int RunClear(Verb& verb) {
    const Invocation& inv = verb.invocation();
    const TableSlots& table = RequireTable(inv.args[0], inv.verb);
    auto& study = verb.study();
    int before = study->Count(table);
    study->Clear(table);
    std::printf("cleared %s (%d row%s deleted)\n", table.key, before, before == 1 ? "" : "s");
    return kExitDone;
}

int RunDelete(Verb& verb) {
    const Invocation& inv = verb.invocation();
    const TableSlots& table = RequireTable(inv.args[0], inv.verb);
    const std::string& idText = inv.args[1];
    errno = 0;
    char* end = nullptr;
    long id = std::strtol(idText.c_str(), &end, 10);
    if (idText.empty() || *end != '\0' || errno == ERANGE || id < INT_MIN || id > INT_MAX)
        throw UsageError("the id must be a whole number, not '" + idText + "'", inv.verb);
    auto& study = verb.study();
    int before = study->Count(table);
    study->Delete(table, static_cast<int>(id));
    if (study->Count(table) == before)
        throw ToolError(std::string(table.key) + " has no row with id " + idText + "; nothing was deleted",
                        "`merovin list " + std::string(table.key) + "` shows the ids");
    std::printf("deleted row %ld from %s\n", id, table.key);
    return kExitDone;
}

}  // namespace tool
