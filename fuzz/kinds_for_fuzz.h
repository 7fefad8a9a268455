// What the fuzz targets share about the kinds: running a function once per
// record type, and comparing records member by member.
#ifndef MEROVIN_FUZZ_KINDS_FOR_FUZZ_H
#define MEROVIN_FUZZ_KINDS_FOR_FUZZ_H

#include <string>

#include "fuzz/fuzz_check.h"

#include "kinds/converters.h"
#include "kinds/file_entry.h"
#include "kinds/net_access.h"
#include "kinds/terminal_info.h"
#include "kinds/usb_device.h"
#include "kinds/usb_storage.h"
#include "kinds/white_process.h"

namespace fuzzing {

// Calls visit.template operator()<R>() for every record type.
template <class Visit>
void ForEachKind(Visit&& visit) {
    visit(StudyTerminalInfo{});
    visit(StudyWhiteProcess{});
    visit(StudyNetAccess{});
    visit(StudyUsbStorage{});
    visit(StudyUsbDevice{});
    visit(StudyDriver{});
    visit(StudyScript{});
}

// The first member (by the kind's member list) in which a and b differ, or "".
// Members named in skip are not compared.
template <class R>
std::string FirstDifference(const R& a, const R& b, const char* skip = "") {
    for (const auto& m : kinds::KindTraits<R>::Members()) {
        if (std::string(m.name) == skip) continue;
        switch (m.kind) {
        case kinds::MemberKind::Int32:
            if (a.*m.i32 != b.*m.i32) return m.name;
            break;
        case kinds::MemberKind::Int64:
            if (a.*m.i64 != b.*m.i64) return m.name;
            break;
        case kinds::MemberKind::Text:
            if (a.*m.text != b.*m.text) return m.name;
            break;
        }
    }
    return "";
}

}  // namespace fuzzing

#endif
