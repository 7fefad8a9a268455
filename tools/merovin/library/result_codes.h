// Names and meanings of the store's result codes, for error messages.
#ifndef MEROVIN_TOOL_RESULT_CODES_H
#define MEROVIN_TOOL_RESULT_CODES_H

#include <string>

namespace tool {

std::string ResultName(int code);     // "STUDY_ERR_JSON", or "result 4" for an unknown code
std::string ResultMeaning(int code);  // a short explanation for a person

}  // namespace tool

#endif
