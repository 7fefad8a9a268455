// A USB storage device, keyed by its hardware id.
#ifndef MEROVIN_KINDS_USB_STORAGE_H
#define MEROVIN_KINDS_USB_STORAGE_H

#include "kinds/member.h"

// Holds one USB storage row and the member list behind its table's insert statement.
struct StudyUsbStorage {
    int32_t id = 0;
    int32_t type = 0;
    std::string hardwareid;
    std::string usblabel;
};

namespace kinds {
template <>
struct KindTraits<StudyUsbStorage> {
    using R = StudyUsbStorage;
    static constexpr const char* RootKey() { return "study_usb_storage"; }
    static const std::vector<Member<R>>& Members() {
        static const std::vector<Member<R>> members{
            Int32Member("id", &R::id),
            Int32Member("type", &R::type),
            TextMember("hardwareid", &R::hardwareid),
            TextMember("usblabel", &R::usblabel),
        };
        return members;
    }
};

}  // namespace kinds

#endif
