// Recognising JSON text in the compact form the library and WriteCompact
// write, so that such text can be passed on as it stands.
#ifndef MEROVIN_TOOL_COMPACT_JSON_H
#define MEROVIN_TOOL_COMPACT_JSON_H

namespace tool {

// One item {"name":value,...} from its opening brace: members in strictly
// rising byte order of their names, each value a string escaped as
// WriteCompact escapes it or an integer that reads back as written. The
// position after its closing brace, or null for any other text (which a
// parse then has to read).
const char* SkipCompactItem(const char* p, const char* end);

}  // namespace tool

#endif
