#include "tuning.h"

#include "components/executor_settings.h"
#include "platform/numeric_setting.h"

namespace rowkeeper {

// Read as the library reads its settings: on Windows the process's own
// environment, where a host's SetEnvironmentVariableW puts a value, not the
// C runtime's copy. The library reports a value it cannot use when it attaches.
Tuning ReadTuning() {
    using namespace executor_settings;
    return Tuning{platform::NonNegativeSetting(kBusyTimeoutName, kDefaultBusyTimeoutMs),
                  platform::NonNegativeSetting(kCacheName, kDefaultCacheKib)};
}

}  // namespace rowkeeper
