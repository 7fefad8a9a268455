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
inline const Table<StudyWhiteProcess>& WhiteProcessTable() {
    static const Table<StudyWhiteProcess> table = WholeKindTable<StudyWhiteProcess>("WhiteProcess", L"whiteprocess_table");
    return table;
}
inline const Table<StudyWhiteProcess>& RunWinWhiteProcessTable() {
    static const Table<StudyWhiteProcess> table = WholeKindTable<StudyWhiteProcess>("RunWinWhiteProcess", L"run_win_whiteprocess_table");
    return table;
}
inline const Table<StudyWhiteProcess>& CommonWinWhiteProcessTable() {
    static const Table<StudyWhiteProcess> table = WholeKindTable<StudyWhiteProcess>("CommonWinWhiteProcess", L"common_win_whiteprocess_table");
    return table;
}
inline const Table<StudyWhiteProcess>& OtherWinWhiteProcessTable() {
    static const Table<StudyWhiteProcess> table = WholeKindTable<StudyWhiteProcess>("OtherWinWhiteProcess", L"other_win_whiteprocess_table");
    return table;
}
inline const Table<StudyWhiteProcess>& PublicWhiteProcessTable() {
    static const Table<StudyWhiteProcess> table = WholeKindTable<StudyWhiteProcess>("PublicWhiteProcess", L"public_whiteprocess_table");
    return table;
}
inline const Table<StudyWhiteProcess>& EnterpriseWhiteProcessTable() {
    static const Table<StudyWhiteProcess> table = WholeKindTable<StudyWhiteProcess>("EnterpriseWhiteProcess", L"enterprise_whiteprocess_table");
    return table;
}

}  // namespace kinds

#endif
