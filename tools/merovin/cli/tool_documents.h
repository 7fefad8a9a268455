// The documents made from the verb table and the help texts at build time:
// the manual pages merovin(1) and merovin-fleet(1) and the bash completion.
// cli/make_documents.cpp writes them; nothing in them is written twice.
#ifndef MEROVIN_TOOL_TOOL_DOCUMENTS_H
#define MEROVIN_TOOL_TOOL_DOCUMENTS_H

#include <string>

namespace tool {

// version: "1.0.0.42"; date: "2027-01-04", the commit's day.
std::string ManPageTool(const std::string& version, const std::string& date);
std::string ManPageFleet(const std::string& version, const std::string& date);
std::string BashCompletion();

}  // namespace tool

#endif
