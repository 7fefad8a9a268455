// The library's own add of a document, for comparing `merovin add` and
// `merovin import` against it as whole processes:
//   add_list_host PATH DOCUMENT
// loads libmerovin.so as a host does, opens (or makes) the store, reads the
// Script list document from DOCUMENT and adds it with AddScriptList in one
// transaction: what the tool must cost no more than, beside its own start.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_support.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: add_list_host PATH DOCUMENT\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) bench::Die(std::string("cannot read ") + argv[2]);
    std::ostringstream document;
    document << in.rdbuf();
    bench::Study study(argv[1]);
    if (!study->BeginTransaction()) bench::Die("BeginTransaction failed");
    if (study->AddScriptList(document.str().c_str(), 0) != STUDY_OK) bench::Die("AddScriptList failed");
    if (!study->CommitTransaction()) bench::Die("CommitTransaction failed");
    return 0;
}
