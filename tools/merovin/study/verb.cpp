#include "study/verb.h"

#include "base/errors.h"

#include <stdexcept>

namespace tool {

Verb::Verb(Session& session) : session_(session) {}
Verb::~Verb() = default;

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

}  // namespace tool
