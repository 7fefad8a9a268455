/*
 * Opens what a verb works on at its first request and keeps it for later ones, in the mode that
 * the invocation's needs call for. A verb therefore cannot get more access than was declared for
 * it.
 */
#include "cli/verb.h"

#include "base/errors.h"
#ifdef MEROVIN_HAVE_FLEET
#include "fleet/fleet_store.h"
#endif

#include <stdexcept>

namespace tool {

Verb::Verb(Session& session) : session_(session) {}
Verb::~Verb() = default;

// Hands out the pointer itself, so a caller that resets it makes the next call open the study
// again. Needs::kStudyFile ends in the default case: check and salvage must not ask here.
std::unique_ptr<Study>& Verb::study() {
    if (study_) return study_;
    const Invocation& inv = invocation();
    switch (inv.needs) {
        case Needs::kSnapshot: study_ = session_.OpenSnapshot(inv.db); break;
        case Needs::kStudyToRead: study_ = session_.Open(inv.db, OpenMode::kRead); break;
        case Needs::kStudyToWrite: study_ = session_.Open(inv.db, OpenMode::kExisting); break;
        case Needs::kStudyToCreate: study_ = session_.Open(inv.db, OpenMode::kCreate); break;
        default: throw std::logic_error(inv.verb + " asked for a study its row does not name");
    }
    return study_;
}

#ifdef MEROVIN_HAVE_FLEET
fleet::FleetStore& Verb::fleet() {
    if (fleet_) return *fleet_;
    const Invocation& inv = invocation();
    if (!NeedsFleet(inv.needs)) throw std::logic_error(inv.verb + " asked for a fleet its row does not name");
    const fleet::Access access = inv.needs == Needs::kFleetToWrite ? fleet::Access::kWrite : fleet::Access::kRead;
    fleet_ = std::make_unique<fleet::FleetStore>(fleet::OpenFleetDb(inv.store, access), access);
    return *fleet_;
}
#endif

}  // namespace tool
