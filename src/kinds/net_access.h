// A connection pattern, for network accesses of processes and network rules.
// ruletype is a column of the rule table only; no JSON document carries it.
#ifndef MEROVIN_KINDS_NET_ACCESS_H
#define MEROVIN_KINDS_NET_ACCESS_H

#include "kinds/member.h"

struct StudyNetAccess {
    int32_t id = 0;
    int32_t ruletype = 0;
    int32_t protocoltype = 0;
    int32_t direction = 0;
    std::string remoteip;
    int32_t remoteport = 0;
    std::string localip;
    int32_t localport = 0;
    int32_t depflag = 0;
    std::string fullprocessname;
    int64_t size = 0;
    std::string md5;
};

namespace kinds {
template <>
struct KindTraits<StudyNetAccess> {
    using R = StudyNetAccess;
    static constexpr const char* RootKey() { return "study_netaccess"; }
    static const std::vector<Member<R>>& Members() {
        static const std::vector<Member<R>> members{
            Int32Member("id", &R::id),
            Int32Member("ruletype", &R::ruletype, /*inJson=*/false),
            Int32Member("protocoltype", &R::protocoltype),
            Int32Member("direction", &R::direction),
            TextMember("remoteip", &R::remoteip),
            Int32Member("remoteport", &R::remoteport),
            TextMember("localip", &R::localip),
            Int32Member("localport", &R::localport),
            Int32Member("depflag", &R::depflag),
            TextMember("fullprocessname", &R::fullprocessname),
            Int64Member("size", &R::size),
            TextMember("md5", &R::md5),
        };
        return members;
    }
};

}  // namespace kinds

#endif
