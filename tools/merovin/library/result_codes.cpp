/*
 * Puts the store's integer result codes into words for error messages. The two switches are
 * separate, so a new code needs a case in both.
 */
#include "library/result_codes.h"

#include <merovin/merovin.h>

namespace tool {

std::string ResultName(int code) {
    switch (code) {
    case STUDY_OK: return "STUDY_OK";
    case STUDY_ERR_JSON: return "STUDY_ERR_JSON";
    case STUDY_ERR_DB: return "STUDY_ERR_DB";
    case STUDY_ERR_NOMEM: return "STUDY_ERR_NOMEM";
    case STUDY_ERR_PAGE: return "STUDY_ERR_PAGE";
    case STUDY_ERR_NOTOPEN: return "STUDY_ERR_NOTOPEN";
    // The number stays visible, so an unlisted 99 reads "result 99".
    default: return "result " + std::to_string(code);
    }
}

// Takes the same codes as ResultName but leaves the number out of its fallback, so a message needs
// both to identify an unknown code.
std::string ResultMeaning(int code) {
    switch (code) {
    case STUDY_OK: return "done";
    case STUDY_ERR_JSON: return "the JSON text did not convert";
    case STUDY_ERR_DB: return "a database statement failed or the table could not be read";
    case STUDY_ERR_NOMEM: return "the library ran out of memory for the output";
    case STUDY_ERR_PAGE: return "the page number is below 1";
    case STUDY_ERR_NOTOPEN: return "the store object holds no database executor";
    default: return "a result code the tool does not know";
    }
}

}  // namespace tool
