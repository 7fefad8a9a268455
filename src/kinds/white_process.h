// A process of one of the six whitelists: name, size and digest text.
#ifndef MEROVIN_KINDS_WHITE_PROCESS_H
#define MEROVIN_KINDS_WHITE_PROCESS_H

#include "kinds/member.h"
#include "kinds/table.h"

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
    static const char* RootKey() { return "study_whiteprocess"; }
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

// Six whitelists of one kind; they differ only in name and uniqueness rule (schema).
MEROVIN_WHOLE_KIND_TABLE(WhiteProcess, StudyWhiteProcess, L"whiteprocess_table")
MEROVIN_WHOLE_KIND_TABLE(RunWinWhiteProcess, StudyWhiteProcess, L"run_win_whiteprocess_table")
MEROVIN_WHOLE_KIND_TABLE(CommonWinWhiteProcess, StudyWhiteProcess, L"common_win_whiteprocess_table")
MEROVIN_WHOLE_KIND_TABLE(OtherWinWhiteProcess, StudyWhiteProcess, L"other_win_whiteprocess_table")
MEROVIN_WHOLE_KIND_TABLE(PublicWhiteProcess, StudyWhiteProcess, L"public_whiteprocess_table")
MEROVIN_WHOLE_KIND_TABLE(EnterpriseWhiteProcess, StudyWhiteProcess, L"enterprise_whiteprocess_table")

}  // namespace kinds

#endif
