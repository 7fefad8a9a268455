// The thirteen CREATE statements of a study as they are documented, written
// out here a second time, apart from the store's own copy: a test that takes
// its expectation from the store's copy cannot see the copy change.
#ifndef MEROVIN_TESTS_SUPPORT_DOCUMENTED_SCHEMA_H
#define MEROVIN_TESTS_SUPPORT_DOCUMENTED_SCHEMA_H

namespace testsupport {

extern const char* const kDocumentedCreateStatements[13];

}  // namespace testsupport

#endif
