// Driver and script files: two kinds with the same fields and members,
// told apart by their record type and root key.
#ifndef MEROVIN_KINDS_FILE_ENTRY_H
#define MEROVIN_KINDS_FILE_ENTRY_H

#include "kinds/member.h"

// Holds one file record as plain data. The two empty structs derived from it add no fields, so a
// single member table template, instantiated once per derived type, ties the JSON names to these
// fields for both kinds, and each KindTraits specialization hands out that table beside its own
// root key.
struct StudyFileEntry {
    int32_t id = 0;
    std::string fullpath;
    int64_t size = 0;
    std::string md5;
    int32_t type = 0;
    int32_t reserve = 0;
};
// Separate types rather than aliases: KindTraits is specialized on each, and two aliases of one
// struct would collide there.
struct StudyDriver : StudyFileEntry {};
struct StudyScript : StudyFileEntry {};

namespace kinds {

template <class R>
const std::vector<Member<R>>& FileEntryMembers() {
    static const std::vector<Member<R>> members{
        Int32Member<R>("id", &R::id),
        TextMember<R>("fullpath", &R::fullpath),
        Int64Member<R>("size", &R::size),
        TextMember<R>("md5", &R::md5),
        Int32Member<R>("type", &R::type),
        Int32Member<R>("reserve", &R::reserve),
    };
    return members;
}

template <>
struct KindTraits<StudyDriver> {
    static constexpr const char* RootKey() { return "study_driver"; }
    static const std::vector<Member<StudyDriver>>& Members() { return FileEntryMembers<StudyDriver>(); }
};
template <>
struct KindTraits<StudyScript> {
    static constexpr const char* RootKey() { return "study_script"; }
    static const std::vector<Member<StudyScript>>& Members() { return FileEntryMembers<StudyScript>(); }
};

}  // namespace kinds

#endif
