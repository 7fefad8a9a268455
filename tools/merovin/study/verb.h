// What a verb's function receives: the parsed command line, its own options,
// and what its row says it needs, opened once on first use (after the verb
// has checked its own input: a refused document makes no study).
// The fleet part (fleet()) is the fleet's own: fleet/fleet_verbs.cpp.
#ifndef MEROVIN_TOOL_VERB_H
#define MEROVIN_TOOL_VERB_H

#include "study/session.h"

#include <any>
#include <memory>

namespace fleet {
class FleetStore;
}

namespace tool {

class Verb {
public:
    explicit Verb(Session& session);
    ~Verb();
    Verb(const Verb&) = delete;
    Verb& operator=(const Verb&) = delete;

    Session& session() { return session_; }
    const Invocation& invocation() const { return session_.invocation(); }
    // The verb's options, of the type its row makes.
    template <class Options>
    const Options& options() const {
        return std::any_cast<const Options&>(invocation().options);
    }

    // The study --db names, opened as the invocation's needs say.
    std::unique_ptr<Study>& study();
#ifdef MEROVIN_HAVE_FLEET
    // The store --fleet names.
    fleet::FleetStore& fleet();
#endif

private:
    Session& session_;
    std::unique_ptr<Study> study_;
    std::shared_ptr<void> fleet_;  // a fleet::FleetStore, made by fleet()
};

}  // namespace tool

#endif
