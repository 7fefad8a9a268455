// A process of one of the six whitelists: name, size and digest text. The six
// tables differ only in name and uniqueness rule (merovin_tables.def).
#ifndef MEROVIN_KINDS_WHITE_PROCESS_H
#define MEROVIN_KINDS_WHITE_PROCESS_H

#include "kinds/member.h"

struct StudyWhiteProcess {
    int32_t id = 0;
    std::string processname;
    int64_t size = 0;
    std::string md5;
};

namespace kinds {
template <>
struct KindTraits<StudyWhiteProcess> {
    using R = StudyWhiteProcess;
    static constexpr const char* RootKey() { return "study_whiteprocess"; }
    static const std::vector<Member<R>>& Members() {
        static const std::vector<Member<R>> members{
            Int32Member("id", &R::id),
            TextMember("processname", &R::processname),
            Int64Member("size", &R::size),
            TextMember("md5", &R::md5),
        };
        return members;
    }
};

}  // namespace kinds

#endif
