// The one-pass document reader against JsonCpp's tree converters on the same
// text: the same answer, the same records in the same order and the same log
// lines. Shared by the corpus test and the differential fuzz target.
#ifndef MEROVIN_TESTS_KINDS_JSON_DIFFERENTIAL_H
#define MEROVIN_TESTS_KINDS_JSON_DIFFERENTIAL_H

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "fakes/capture_sink.h"
#include "kinds/converters.h"
#include "kinds/json_items.h"

namespace differential {

// No limit the tree converters would not share.
inline kinds::ItemLimits NoLimits() { return {SIZE_MAX, SIZE_MAX}; }

template <class R>
std::string Describe(const R& record) {
    std::string out;
    for (const auto& m : kinds::KindTraits<R>::Members()) {
        out += m.name;
        out += '=';
        switch (m.kind) {
        case kinds::MemberKind::Int32: out += std::to_string(record.*m.i32); break;
        case kinds::MemberKind::Int64: out += std::to_string(record.*m.i64); break;
        case kinds::MemberKind::Text:
            out += '[';
            out += record.*m.text;
            out += ']';
            break;
        }
        out += ' ';
    }
    return out;
}

inline std::string Lines(const std::vector<fakes::LogLine>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += std::to_string(l.level) + " " + l.file + ":" + std::to_string(l.line) + " " + l.message + "\n";
    return out;
}

// What a reader made of a text: its answer, the records and the log.
struct Outcome {
    bool accepted = false;
    std::vector<std::string> records;
    std::string log;
    bool operator==(const Outcome& o) const {
        return accepted == o.accepted && records == o.records && log == o.log;
    }
};

inline std::string Show(const Outcome& o) {
    std::string out = o.accepted ? "accepted" : "refused";
    out += ", " + std::to_string(o.records.size()) + " records\n";
    for (const auto& r : o.records) out += "  " + r + "\n";
    return out + o.log;
}

// A list document read by both; "" when they agree, else both outcomes.
template <class R>
std::string CompareList(const std::string& text) {
    Outcome tree, scan;
    {
        fakes::CaptureSink sink;
        std::list<R> items;
        tree.accepted = ConvJsonToListObject(text, items);
        if (tree.accepted)
            for (const R& item : items) tree.records.push_back(Describe(item));
        tree.log = Lines(sink.lines);
    }
    {
        fakes::CaptureSink sink;
        std::vector<std::string> delivered;
        scan.accepted = kinds::ReadJsonList<R>(text.c_str(), text.size(), NoLimits(),
                                               [&](const R& item) { delivered.push_back(Describe(item)); });
        scan.records = std::move(delivered);
        scan.log = Lines(sink.lines);
    }
    if (tree == scan) return "";
    return "list of " + std::string(kinds::KindTraits<R>::RootKey()) + "\n-- JsonCpp: " + Show(tree) +
           "-- one pass: " + Show(scan);
}

// An item document read by both; "" when they agree.
template <class R>
std::string CompareItem(const std::string& text) {
    Outcome tree, scan;
    {
        fakes::CaptureSink sink;
        R item{};
        tree.accepted = ConvJsonToObject(text, item);
        if (tree.accepted) tree.records.push_back(Describe(item));
        tree.log = Lines(sink.lines);
    }
    {
        fakes::CaptureSink sink;
        R item{};
        scan.accepted = kinds::ReadJsonItemDocument(text.c_str(), text.size(), NoLimits(), item);
        if (scan.accepted) scan.records.push_back(Describe(item));
        scan.log = Lines(sink.lines);
    }
    if (tree == scan) return "";
    return "item of " + std::string(kinds::KindTraits<R>::RootKey()) + "\n-- JsonCpp: " + Show(tree) +
           "-- one pass: " + Show(scan);
}

}  // namespace differential

#endif
