// make_documents OUTDIR VERSION DATE: writes merovin.1, merovin-fleet.1 and
// the bash completion (merovin.bash) from the verb table, at build time.
#include "cli/tool_documents.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out) return true;
    std::fprintf(stderr, "make_documents: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: make_documents OUTDIR VERSION DATE\n", stderr);
        return 2;
    }
    const std::string dir = argv[1], version = argv[2], date = argv[3];
    bool ok = Write(dir + "/merovin.1", tool::ManPageTool(version, date)) &&
              Write(dir + "/merovin-fleet.1", tool::ManPageFleet(version, date)) &&
              Write(dir + "/merovin.bash", tool::BashCompletion());
    return ok ? 0 : 1;
}
