// The description of the monitored terminal (table kelm_terminal_info_table).
#ifndef MEROVIN_KINDS_TERMINAL_INFO_H
#define MEROVIN_KINDS_TERMINAL_INFO_H

#include "kinds/member.h"

// Holds one row of the terminal table and the list that ties each field to its column. That list
// drives the table: a row of "select *" is matched to it by position, and the insert statement
// takes its column names and their order from it, with id left out.
struct StudyTerminalInfo {
    int32_t id = 0;
    int32_t type = 0;
    int64_t time = 0;
    std::string os, osbit, osversion, industrydata, industryversion, ip, mac, onlyid, sign;
};

namespace kinds {
template <>
struct KindTraits<StudyTerminalInfo> {
    using R = StudyTerminalInfo;
    static constexpr const char* RootKey() { return "study_terminal_info"; }
    static const std::vector<Member<R>>& Members() {
        static const std::vector<Member<R>> members{
            Int32Member("id", &R::id),
            Int32Member("type", &R::type),
            Int64Member("time", &R::time),
            TextMember("os", &R::os),
            TextMember("osbit", &R::osbit),
            TextMember("osversion", &R::osversion),
            TextMember("industrydata", &R::industrydata),
            TextMember("industryversion", &R::industryversion),
            TextMember("ip", &R::ip),
            TextMember("mac", &R::mac),
            TextMember("onlyid", &R::onlyid),
            TextMember("sign", &R::sign),
        };
        return members;
    }
};

}  // namespace kinds

#endif
