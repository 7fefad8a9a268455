// A plain (unencrypted) study as an older host left it: the script table
// alone, holding rows rows, written with SQLite directly. Opening it encrypts
// it in place, the one write that rewrites a user's whole file.
#ifndef MEROVIN_TESTS_FAULTS_PLAIN_STUDY_H
#define MEROVIN_TESTS_FAULTS_PLAIN_STUDY_H

#include <string>

namespace faults {

// Writes the study to path (which must not hold a database) and returns its bytes.
std::string MakePlainStudy(const std::string& path, int rows);

}  // namespace faults

#endif
