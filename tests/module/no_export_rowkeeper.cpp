// An executor library that lacks the CreateRowKeeper export.
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 7; }
