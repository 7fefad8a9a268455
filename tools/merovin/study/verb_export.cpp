// export: the whole study as one bundle.
#include "study/verbs.h"

#include "bundle/bundle.h"
#include "bundle/bundle_output.h"
#include "study/import_record.h"
#include "base/errors.h"
#include "system/os.h"
#include "study/table_reader.h"

#include <cstdio>
#include <string>

namespace tool {

int RunExport(Verb& verb) {
    const Invocation& inv = verb.invocation();
    std::string key;
    bool sign = BundleKeyFromEnvironment(&key);
    auto& study = verb.study();  // a snapshot: every table as of the same moment
    BundleOutput output(inv.args.empty() ? nullptr : &inv.args[0], {inv.db});

    BundleHeader header;
    if (sign) header.study = StudyIdentityForExport(*study, inv.db);
    BundleWriter writer([&](std::string_view bytes) { output.Write(bytes); }, sign ? &key : nullptr, header);
    size_t items = 0;
    for (const auto& table : AllTables()) {
        writer.BeginTable(table);
        ForEachItemText(*study, table, [&](std::string_view item) {
            writer.ItemText(item);
            ++items;
        });
        writer.EndTable();
    }
    writer.Finish();
    // The line is made before the bundle is put in place: from then on nothing may fail.
    const std::string done = !output.apart() ? std::string()
                             : "exported " + std::to_string(items) + " item" + (items == 1 ? "" : "s") + " to " +
                                   output.name() + " (" +
                                   (sign ? "signed with MEROVIN_BUNDLE_KEY" : "unsigned") + ")\n";
    output.Complete();
    std::fputs(done.c_str(), stdout);
    return kExitDone;
}

}  // namespace tool
