// The descriptors of the study tables, one for each row of merovin_tables.def:
// kinds::<Key>Table(), made once on first use.
#ifndef MEROVIN_KINDS_TABLES_H
#define MEROVIN_KINDS_TABLES_H

#include "kinds/file_entry.h"
#include "kinds/net_access.h"
#include "kinds/table.h"
#include "kinds/terminal_info.h"
#include "kinds/usb_device.h"
#include "kinds/usb_storage.h"
#include "kinds/white_process.h"

namespace kinds {

// A row's root key is its kind's: the converters read and write the kind's.
#define MEROVIN_TABLE(key, kind, columns, sqlTable, rootKey, create, identity) \
    static_assert(SameText(KindTraits<kind>::RootKey(), rootKey), #key ": root key differs from its kind's"); \
    inline const Table<kind>& key##Table() { \
        static const Table<kind> table(#key, L"" sqlTable, ColumnsOf<kind>(StoredColumns::columns)); \
        return table; \
    }
#include "merovin/merovin_tables.def"
#undef MEROVIN_TABLE

}  // namespace kinds

#endif
