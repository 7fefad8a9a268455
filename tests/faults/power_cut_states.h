// What a power cut can leave on the disk, from a recorded trace of file
// operations (recording_vfs.h): at a cut after the first N operations, every
// write or truncate of a file since that file's last sync may be lost, or kept,
// or, for a write, kept in some of its 512-byte sectors only (a torn write);
// the folder's entries (files made and removed) since the last folder sync are
// kept in order up to some point and lost from there, as a journaling file
// system keeps its metadata. What was synced before the cut is all there.
#ifndef MEROVIN_TESTS_FAULTS_POWER_CUT_STATES_H
#define MEROVIN_TESTS_FAULTS_POWER_CUT_STATES_H

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "faults/recording_vfs.h"

namespace powercut {

using Files = std::map<std::string, std::string>;  // name in the folder -> contents

// One disk a power cut can leave.
struct State {
    size_t cut = 0;       // the operations issued before the power went
    std::string how;      // which of the unsynced ones reached the disk, in words
    Files files;
};

class Trace {
public:
    Trace(const recordingvfs::Start& start, std::vector<recordingvfs::Op> ops);
    const std::vector<recordingvfs::Op>& ops() const { return ops_; }
    // Every state a cut after the first `cut` operations can leave that this
    // draws: nothing unsynced kept, all of it, the data without the folder's
    // entries and the other way round, each unsynced write alone lost and alone
    // kept (up to 16 of them), and `drawn` random mixes with torn writes.
    std::vector<State> StatesAt(size_t cut, int drawn, std::mt19937_64& random) const;

private:
    enum Fate : uint8_t { kKept, kLost, kTorn };
    struct Choice {
        std::map<size_t, Fate> fates;           // for the unsynced writes and truncates, by operation
        std::map<size_t, std::vector<bool>> sectors;  // kept sectors of a torn write
        size_t folderKept = 0;                  // the unsynced folder entries kept, from the first
    };
    std::vector<size_t> UnsyncedData(size_t cut) const;
    std::vector<size_t> UnsyncedFolder(size_t cut) const;
    Files Apply(size_t cut, const Choice& choice, const std::vector<size_t>& folder) const;

    recordingvfs::Start start_;
    std::vector<recordingvfs::Op> ops_;
};

}  // namespace powercut

#endif
