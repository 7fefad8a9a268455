// Calls through the host interface, compiled as the library is, for the
// disassembly check: how this build passes `this` and the arguments of a
// virtual call, and who pops them.
#include <merovin/merovin.h>

extern "C" int CallPageThroughInterface(IMerovinCfg* study, char** json, int* length) {
    return study->GetWhiteProcessPage(json, length, 2, 10);  // slot 12
}
