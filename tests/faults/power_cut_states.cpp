/*
 * Replays a recorded trace in memory to build the folder contents a power cut could leave.
 * StatesAt asks UnsyncedData and UnsyncedFolder which operations before the cut are still at risk,
 * fills in a Choice that decides the fate of each, and has Apply run the trace from the starting
 * contents under that Choice. Contents are held by inode and names only point to inodes, so a
 * journal removed and made again under one name keeps two separate contents.
 */
#include "faults/power_cut_states.h"

#include <algorithm>

namespace powercut {

using recordingvfs::Op;

namespace {
constexpr long long kSector = 512;

// The range from..to counts within the write, not within the file. A file that is too short is
// filled with zeros first, so a lost sector before this one leaves a hole and shifts nothing.
void WriteAt(std::string* file, long long offset, const std::string& data, long long from, long long to) {
    const size_t end = static_cast<size_t>(offset + to);
    if (file->size() < end) file->resize(end, '\0');
    file->replace(static_cast<size_t>(offset + from), static_cast<size_t>(to - from), data, static_cast<size_t>(from),
                  static_cast<size_t>(to - from));
}

// The sector boundaries within a write: the first sector may start inside one.
std::vector<long long> SectorEdges(const Op& op) {
    std::vector<long long> edges{0};
    // A write of 1100 bytes at offset 1000 meets its first boundary at 1024 - 1000 = 24, which
    // gives the edges 0, 24, 536, 1048, 1100: four pieces.
    for (long long at = (op.offset / kSector + 1) * kSector - op.offset; at < static_cast<long long>(op.data.size());
         at += kSector)
        edges.push_back(at);
    edges.push_back(static_cast<long long>(op.data.size()));
    return edges;
}
}  // namespace

Trace::Trace(const recordingvfs::Start& start, std::vector<Op> ops) : start_(start), ops_(std::move(ops)) {}

std::vector<size_t> Trace::UnsyncedData(size_t cut) const {
    std::vector<size_t> unsynced;
    for (size_t i = 0; i < cut; ++i) {
        if (ops_[i].kind != Op::kWrite && ops_[i].kind != Op::kTruncate) continue;
        bool synced = false;
        // Only a later sync of the same inode, still before the cut, settles a write.
        for (size_t j = i + 1; j < cut && !synced; ++j)
            synced = ops_[j].kind == Op::kSync && ops_[j].inode == ops_[i].inode;
        if (!synced) unsynced.push_back(i);
    }
    return unsynced;
}

std::vector<size_t> Trace::UnsyncedFolder(size_t cut) const {
    std::vector<size_t> unsynced;
    for (size_t i = 0; i < cut; ++i) {
        // One folder sync settles the earlier entries of all files. The rest stay in trace order,
        // which Apply needs to keep them from the first.
        if (ops_[i].kind == Op::kFolderSync) unsynced.clear();
        if (ops_[i].kind == Op::kCreate || ops_[i].kind == Op::kRemove) unsynced.push_back(i);
    }
    return unsynced;
}

Files Trace::Apply(size_t cut, const Choice& choice, const std::vector<size_t>& folder) const {
    std::map<int, std::string> inodes;
    std::map<std::string, int> names;
    for (size_t i = 0; i < start_.names.size(); ++i) {
        // Record numbers the starting files by their position, so the index here is the inode the
        // operations name.
        inodes[static_cast<int>(i)] = start_.contents[i];
        names[start_.names[i]] = static_cast<int>(i);
    }
    for (size_t i = 0; i < cut; ++i) {
        const Op& op = ops_[i];
        const auto fate = choice.fates.find(i);
        const Fate f = fate == choice.fates.end() ? kKept : fate->second;
        switch (op.kind) {
        case Op::kWrite:
            if (f == kKept) {
                WriteAt(&inodes[op.inode], op.offset, op.data, 0, static_cast<long long>(op.data.size()));
            } else if (f == kTorn) {
                const std::vector<long long> edges = SectorEdges(op);
                const std::vector<bool>& kept = choice.sectors.at(i);
                for (size_t s = 0; s + 1 < edges.size(); ++s)
                    if (kept[s]) WriteAt(&inodes[op.inode], op.offset, op.data, edges[s], edges[s + 1]);
            }
            break;
        case Op::kTruncate:
            if (f == kKept) inodes[op.inode].resize(static_cast<size_t>(op.offset), '\0');
            break;
        case Op::kCreate:
        case Op::kRemove: {
            const auto at = std::find(folder.begin(), folder.end(), i);
            // An entry missing from the list was synced and is applied. A lost removal leaves the
            // name on its old inode, so a deleted journal comes back with its contents; a lost
            // creation leaves its data without a name and out of the result.
            if (at != folder.end() && static_cast<size_t>(at - folder.begin()) >= choice.folderKept) break;
            if (op.kind == Op::kCreate) {
                names[op.name] = op.inode;
                inodes[op.inode];
            } else {
                names.erase(op.name);
            }
            break;
        }
        case Op::kSync:
        case Op::kFolderSync:
        case Op::kMark:
            break;
        }
    }
    Files files;
    for (const auto& entry : names) files[entry.first] = inodes[entry.second];
    return files;
}

std::vector<State> Trace::StatesAt(size_t cut, int drawn, std::mt19937_64& random) const {
    const std::vector<size_t> data = UnsyncedData(cut);
    const std::vector<size_t> folder = UnsyncedFolder(cut);
    std::vector<State> states;
    auto add = [&](const std::string& how, const Choice& choice) {
        states.push_back(State{cut, how, Apply(cut, choice, folder)});
    };
    auto all = [&](Fate fate, size_t folderKept) {
        Choice choice;
        for (size_t i : data) choice.fates[i] = fate;
        choice.folderKept = folderKept;
        return choice;
    };
    add("nothing unsynced kept", all(kLost, 0));
    // With nothing at risk every choice gives the same disk.
    if (data.empty() && folder.empty()) return states;
    add("everything kept", all(kKept, folder.size()));
    add("unsynced data lost, folder entries kept", all(kLost, folder.size()));
    add("unsynced data kept, folder entries lost", all(kKept, 0));
    if (data.size() <= 16) {
        for (size_t i : data) {
            Choice lost = all(kKept, folder.size());
            lost.fates[i] = kLost;
            add("all kept but operation " + std::to_string(i), lost);
            Choice kept = all(kLost, folder.size());
            kept.fates[i] = kKept;
            add("all lost but operation " + std::to_string(i), kept);
        }
    }
    // The order of the draws matters: the test makes a cut's states twice from the same seed and
    // picks them by index.
    for (int d = 0; d < drawn; ++d) {
        Choice choice;
        std::string how = "drawn:";
        for (size_t i : data) {
            const unsigned roll = static_cast<unsigned>(random() % 20);
            // Of the rolls 0 to 19, nine keep, nine lose and two tear. A truncate has no sectors
            // to tear, so it is lost instead.
            Fate fate = roll < 9 ? kKept : roll < 18 ? kLost : kTorn;
            if (fate == kTorn && ops_[i].kind != Op::kWrite) fate = kLost;
            choice.fates[i] = fate;
            if (fate == kTorn) {
                std::vector<bool> kept(SectorEdges(ops_[i]).size() - 1);
                for (size_t s = 0; s < kept.size(); ++s) kept[s] = random() % 2 == 0;
                choice.sectors[i] = kept;
            }
            how += " " + std::to_string(i) + (fate == kKept ? "+" : fate == kLost ? "-" : "~");
        }
        choice.folderKept = static_cast<size_t>(random() % (folder.size() + 1));
        add(how + ", folder entries kept: " + std::to_string(choice.folderKept) + " of " +
                std::to_string(folder.size()),
            choice);
    }
    return states;
}

}  // namespace powercut
