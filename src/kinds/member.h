// A kind's member list: one entry per record field, in record order. The same
// list drives the JSON converters (set and read order), the row reader (column
// index = position in a table's column list) and the insert values.
#ifndef MEROVIN_KINDS_MEMBER_H
#define MEROVIN_KINDS_MEMBER_H

#include <cstdint>
#include <string>
#include <vector>

namespace kinds {

enum class MemberKind { Int32, Int64, Text };

template <class R>
struct Member {
    const char* name;   // field name: JSON member name and insert column name
    MemberKind kind;
    bool inJson;        // false for a field no JSON document carries
    int32_t R::*i32;
    int64_t R::*i64;
    std::string R::*text;
};

template <class R>
Member<R> Int32Member(const char* name, int32_t R::*field, bool inJson = true) {
    return {name, MemberKind::Int32, inJson, field, nullptr, nullptr};
}
template <class R>
Member<R> Int64Member(const char* name, int64_t R::*field) {
    return {name, MemberKind::Int64, true, nullptr, field, nullptr};
}
template <class R>
Member<R> TextMember(const char* name, std::string R::*field) {
    return {name, MemberKind::Text, true, nullptr, nullptr, field};
}

// Specialised by every kind:
//   static constexpr const char* RootKey();            e.g. "study_whiteprocess"
//   static const std::vector<Member<R>>& Members();    every field, record order
template <class R>
struct KindTraits;

}  // namespace kinds

#endif
