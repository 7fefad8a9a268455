// A USB device identity (class codes, product, vendor, serial) with its type and port.
#ifndef MEROVIN_KINDS_USB_DEVICE_H
#define MEROVIN_KINDS_USB_DEVICE_H

#include "kinds/member.h"

// Holds one USB device row and lists its fields as members, from which the table's insert
// statement is made. An id set here does not reach an insert, because the table leaves that column
// out of its values.
struct StudyUsbDevice {
    int32_t id = 0;
    int32_t type = 0;
    int32_t pclass = 0;
    int32_t subclass = 0;
    int32_t protocol = 0;
    std::string pid, vid, sn, port;
};

namespace kinds {
template <>
struct KindTraits<StudyUsbDevice> {
    using R = StudyUsbDevice;
    static constexpr const char* RootKey() { return "study_usb_device"; }
    static const std::vector<Member<R>>& Members() {
        static const std::vector<Member<R>> members{
            Int32Member("id", &R::id),
            Int32Member("type", &R::type),
            Int32Member("pclass", &R::pclass),
            Int32Member("subclass", &R::subclass),
            Int32Member("protocol", &R::protocol),
            TextMember("pid", &R::pid),
            TextMember("vid", &R::vid),
            TextMember("sn", &R::sn),
            TextMember("port", &R::port),
        };
        return members;
    }
};

}  // namespace kinds

#endif
