// export: the whole study as one bundle.
#include "study/verbs.h"

#include "bundle/bundle.h"
#include "bundle/bundle_output.h"
#include "base/errors.h"
#include "system/os.h"
#include "study/table_reader.h"

#include <cstdio>

namespace tool {

int RunExport(Session& session) {
    const Invocation& inv = session.invocation();
    std::string key;
    bool sign = BundleKeyFromEnvironment(&key);
    auto study = session.OpenSnapshot(inv.db);  // every table as of the same moment
    BundleOutput output(inv.args.empty() ? nullptr : &inv.args[0]);

    BundleWriter writer([&](std::string_view bytes) { output.Write(bytes); }, sign ? &key : nullptr);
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
    const bool apart = output.apart();
    output.Complete();
    if (apart)
        std::printf("exported %zu item%s to %s (%s)\n", items, items == 1 ? "" : "s", output.name().c_str(),
                    sign ? "signed with MEROVIN_BUNDLE_KEY" : "unsigned");
    return kExitDone;
}

}  // namespace tool
