/*
 * Walks the text by recursive descent: ReadValue takes a token, and ReadObject and ReadArray call
 * back into it with a Role telling where in the document the value stands. The role decides which
 * members land in slots_ and when an item goes to the sink. Every level shares current_, slots_,
 * name_ and scratch_, so the slots a sink receives are reused for the next item. A syntax failure
 * travels up as false, while nesting that is too deep throws. ReadRootValueAgain depends on the
 * position an earlier ReadDocument recorded.
 */
#include "kinds/json_scan.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace kinds {

namespace {

// Nesting JsonCpp's Reader allows: the value read at a deeper level raises.
constexpr size_t kStackLimit = 1000;

// Picks the shortest form for the code point: U+20AC takes the three-byte branch and becomes E2 82
// AC. A lone surrogate goes through that same branch, and a value above 0x10FFFF appends nothing.
void AppendUtf8(std::string& out, unsigned int cp) {
    if (cp <= 0x7F) {
        out.push_back(static_cast<char>(cp));
    } else if (cp <= 0x7FF) {
        out.push_back(static_cast<char>(0xC0 | (0x1F & (cp >> 6))));
        out.push_back(static_cast<char>(0x80 | (0x3F & cp)));
    } else if (cp <= 0xFFFF) {
        out.push_back(static_cast<char>(0xE0 | (0xF & (cp >> 12))));
        out.push_back(static_cast<char>(0x80 | (0x3F & (cp >> 6))));
        out.push_back(static_cast<char>(0x80 | (0x3F & cp)));
    } else if (cp <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (0x7 & (cp >> 18))));
        out.push_back(static_cast<char>(0x80 | (0x3F & (cp >> 12))));
        out.push_back(static_cast<char>(0x80 | (0x3F & (cp >> 6))));
        out.push_back(static_cast<char>(0x80 | (0x3F & cp)));
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The member list is kept by reference and the root key as a view, so both must outlive the scan.
// slots_ runs parallel to members_ and is sized once.
JsonScan::JsonScan(const char* begin, const char* end, std::string_view rootKey, bool listOfItems,
                   const std::vector<std::string_view>& members, JsonItemSink& sink)
    : begin_(begin), end_(end), current_(begin), rootKey_(rootKey), listOfItems_(listOfItems),
      members_(members), sink_(sink), slots_(members.size()) {}

bool JsonScan::ReadDocument() {
    current_ = begin_;
    // The root counts as level 1, so a value at level 1000 is read and one at level 1001 throws.
    depth_ = 1;
    rootType_ = rootValueType_ = JsonSlot::kAbsent;
    rootValueAt_ = nullptr;
    // What follows the root value is read as a token and ignored.
    return ReadValue(Role::kRoot, nullptr, &rootType_);
}

// The root object is not entered again, hence the depth of 2, which puts the nesting limit at the
// same level as in the first pass. rootValueAt_ is null when no root key was met, so a caller
// checks RootValueType first. The result is dropped because this same text has already been read
// successfully.
void JsonScan::ReadRootValueAgain() {
    current_ = rootValueAt_;
    depth_ = 2;
    JsonSlot::Type type;
    ReadValue(Role::kRootValue, nullptr, &type);
}

// Answers -1 for a name that is not kept; its value is still read, but without a slot.
int JsonScan::MemberIndex(std::string_view name) const {
    for (size_t i = 0; i < members_.size(); ++i)
        if (members_[i] == name) return static_cast<int>(i);
    return -1;
}

bool JsonScan::ReadValue(Role role, JsonSlot* slot, JsonSlot::Type* type) {
    if (depth_ > kStackLimit) throw std::runtime_error("Exceeded stackLimit in readValue().");
    Token token;
    SkipCommentTokens(token);
    // Runs for each occurrence of the root key, so the position left at the end is that of the
    // last one, and the sink can drop what an earlier one gave it.
    if (role == Role::kRootValue) {
        sink_.RootValueStarts();
        rootValueAt_ = token.start;
    }
    // Values nobody keeps are decoded too, since a bad number or escape anywhere must fail the
    // document.
    JsonSlot& value = slot ? *slot : scratch_;
    bool ok = true;
    switch (token.type) {
    case kObjectBegin: {
        *type = JsonSlot::kObject;
        // The one item of an item document, or an item of the list.
        const bool item = role == Role::kItem || (role == Role::kRootValue && !listOfItems_);
        // Without this reset, a member missing from this item would show the previous item's
        // value. Only the types are cleared, which is enough because readers look at the type
        // first. Objects nested inside an item get Role::kOther and leave the slots alone.
        if (item)
            for (JsonSlot& s : slots_) s.type = JsonSlot::kAbsent;
        ok = ReadObject(item ? Role::kItem : role == Role::kRoot ? Role::kRoot : Role::kOther);
        // current_ stands just past the closing brace, so {"id":1} counts as 8 bytes. Spaces and
        // comments before the item are not counted.
        if (ok && item) sink_.Item(JsonSlot::kObject, slots_, static_cast<size_t>(current_ - token.start));
        break;
    }
    case kArrayBegin:
        *type = JsonSlot::kArray;
        ok = ReadArray(role == Role::kRootValue && listOfItems_ ? Role::kItem : Role::kOther);
        if (ok && role == Role::kItem) sink_.Item(JsonSlot::kArray, slots_, static_cast<size_t>(current_ - token.start));
        break;
    case kNumber:
        ok = DecodeNumber(token, value);
        *type = value.type;
        break;
    case kString:
        // DecodeString appends, and the slot may still hold text from an earlier item or a
        // duplicate member.
        value.text.clear();
        ok = DecodeString(token, value.text);
        *type = value.type = JsonSlot::kString;
        break;
    case kTrue:
    case kFalse:
        value.boolean = token.type == kTrue;
        *type = value.type = JsonSlot::kBool;
        break;
    case kNull:
        *type = value.type = JsonSlot::kNull;
        break;
    default:
        return false;  // "Syntax error: value, object or array expected."
    }
    // A kept member that is an object or array leaves only its type behind, for the conversion to
    // judge. The type comes from the out parameter because nested reads may have overwritten
    // scratch_.
    if (slot && (*type == JsonSlot::kObject || *type == JsonSlot::kArray)) slot->type = *type;
    // Objects and arrays were reported in the switch; this covers list elements such as 5 or null.
    // A scalar directly under the root key is not an item and shows only in rootValueType_.
    if (ok && role == Role::kItem && *type != JsonSlot::kObject && *type != JsonSlot::kArray)
        sink_.Item(*type, slots_, static_cast<size_t>(current_ - token.start));
    if (role == Role::kRootValue) rootValueType_ = *type;
    return ok;
}

bool JsonScan::ReadObject(Role role) {
    // As JsonCpp: a closing brace ends the object only at its start or after
    // a member named "" (the name is compared before it is replaced).
    bool lastNameEmpty = true;
    for (;;) {
        Token tokenName;
        ReadToken(tokenName);
        while (tokenName.type == kComment) ReadToken(tokenName);
        // So {"a":1,} fails, while {} and {"":1,} are accepted.
        if (tokenName.type == kObjectEnd && lastNameEmpty) return true;
        if (tokenName.type != kString) return false;  // "Missing '}' or object member name"
        name_.clear();
        if (!DecodeString(tokenName, name_)) return false;
        lastNameEmpty = name_.empty();
        Role childRole = Role::kOther;
        JsonSlot* slot = nullptr;
        // name_ is shared with nested objects, so everything that depends on it is settled before
        // ReadValue runs. Role::kRoot is given to the outermost object alone, so the same key
        // deeper down is an ordinary member.
        if (role == Role::kRoot && name_ == rootKey_) {
            childRole = Role::kRootValue;
        } else if (role == Role::kItem) {
            const int index = MemberIndex(name_);
            if (index >= 0) {
                childRole = Role::kMember;
                slot = &slots_[static_cast<size_t>(index)];
            }
        }
        Token colon;
        // Comments are not skipped here: one between the name and the colon fails the document.
        ReadToken(colon);
        if (colon.type != kMemberSeparator) return false;  // "Missing ':' after object member name"
        ++depth_;
        JsonSlot::Type type;
        const bool ok = ReadValue(childRole, slot, &type);
        --depth_;
        if (!ok) return false;
        Token comma;
        ReadToken(comma);
        if (comma.type != kObjectEnd && comma.type != kArraySeparator && comma.type != kComment)
            return false;  // "Missing ',' or '}' in object declaration"
        // After comments any token stands for the comma, as JsonCpp takes it.
        while (comma.type == kComment) ReadToken(comma);
        if (comma.type == kObjectEnd) return true;
    }
}

bool JsonScan::ReadArray(Role role) {
    SkipSpaces();
    if (current_ != end_ && *current_ == ']') {
        ++current_;
        return true;
    }
    for (;;) {
        // Depth grows per value, not per bracket: in [[1]] the number is read at level 3.
        ++depth_;
        JsonSlot::Type type;
        const bool ok = ReadValue(role, nullptr, &type);
        --depth_;
        if (!ok) return false;
        Token token;
        ReadToken(token);
        while (token.type == kComment) ReadToken(token);
        if (token.type != kArraySeparator && token.type != kArrayEnd)
            return false;  // "Missing ',' or ']' in array declaration"
        if (token.type == kArrayEnd) return true;
    }
}

void JsonScan::SkipCommentTokens(Token& token) {
    do {
        ReadToken(token);
    } while (token.type == kComment);
}

// The token spans from its first character to just past its last, and a string token includes both
// quotes, which DecodeString relies on.
void JsonScan::ReadToken(Token& token) {
    SkipSpaces();
    token.start = current_;
    bool ok = true;
    switch (NextChar()) {
    case '{': token.type = kObjectBegin; break;
    case '}': token.type = kObjectEnd; break;
    case '[': token.type = kArrayBegin; break;
    case ']': token.type = kArrayEnd; break;
    case '"':
        token.type = kString;
        ok = ReadString();
        break;
    case '/':
        token.type = kComment;
        ok = ReadComment();
        break;
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
    case '-':
        token.type = kNumber;
        ReadNumber();
        break;
    case 't':
        token.type = kTrue;
        // The first letter is already consumed, so only the rest is compared.
        ok = Match("rue", 3);
        break;
    case 'f':
        token.type = kFalse;
        ok = Match("alse", 4);
        break;
    case 'n':
        token.type = kNull;
        ok = Match("ull", 3);
        break;
    case ',': token.type = kArraySeparator; break;
    case ':': token.type = kMemberSeparator; break;
    // NextChar gives '\0' at the end of the text and for a zero byte inside it, so both end the
    // stream.
    case '\0': token.type = kEndOfStream; break;
    default: ok = false; break;
    }
    if (!ok) token.type = kError;
    token.end = current_;
}

void JsonScan::SkipSpaces() {
    while (current_ != end_ && (*current_ == ' ' || *current_ == '\t' || *current_ == '\r' || *current_ == '\n'))
        ++current_;
}

bool JsonScan::Match(const char* pattern, int length) {
    // Keeps memcmp inside the document, which need not be zero-terminated.
    if (end_ - current_ < length) return false;
    if (std::memcmp(current_, pattern, static_cast<size_t>(length)) != 0) return false;
    current_ += length;
    return true;
}

bool JsonScan::ReadComment() {
    const char c = NextChar();
    if (c == '*') return ReadCStyleComment();
    if (c == '/') return ReadCppStyleComment();
    return false;
}

bool JsonScan::ReadCStyleComment() {
    while (current_ + 1 < end_) {
        const char c = NextChar();
        if (c == '*' && *current_ == '/') break;
    }
    return NextChar() == '/';
}

bool JsonScan::ReadCppStyleComment() {
    while (current_ != end_) {
        const char c = NextChar();
        if (c == '\n') break;
        if (c == '\r') {
            // A CR LF pair is one line end. A comment cut off by the end of the text is accepted
            // as well.
            if (current_ != end_ && *current_ == '\n') ++current_;
            break;
        }
    }
    return true;
}

// The token runs on over digits, one point and digits, then an exponent
// mark, a sign and digits, each part optional: "-", "1." and "2e" are tokens.
void JsonScan::ReadNumber() {
    while (current_ != end_ && IsDigit(*current_)) ++current_;
    if (current_ != end_ && *current_ == '.') {
        ++current_;
        while (current_ != end_ && IsDigit(*current_)) ++current_;
    }
    if (current_ != end_ && (*current_ == 'e' || *current_ == 'E')) {
        ++current_;
        if (current_ != end_ && (*current_ == '+' || *current_ == '-')) ++current_;
        while (current_ != end_ && IsDigit(*current_)) ++current_;
    }
}

bool JsonScan::ReadString() {
    char c = '\0';
    while (current_ != end_) {
        c = *current_++;
        // The escaped character is skipped unseen, so \" does not close the string. c still holds
        // the backslash then, and a text that ends right there is reported as unclosed.
        if (c == '\\')
            NextChar();
        else if (c == '"')
            break;
    }
    return c == '"';
}

bool JsonScan::DecodeString(const Token& token, std::string& decoded) {
    const char* current = token.start + 1;
    const char* const end = token.end - 1;
    while (current != end) {
        // The run up to the next quote or backslash goes across as it is.
        const char* run = current;
        while (run != end && *run != '"' && *run != '\\') ++run;
        // Appends to what decoded holds, so callers clear it first.
        decoded.append(current, static_cast<size_t>(run - current));
        current = run;
        if (current == end || *current == '"') break;
        ++current;  // the backslash
        if (current == end) return false;  // "Empty escape sequence in string"
        const char escape = *current++;
        switch (escape) {
        case '"': decoded.push_back('"'); break;
        case '/': decoded.push_back('/'); break;
        case '\\': decoded.push_back('\\'); break;
        case 'b': decoded.push_back('\b'); break;
        case 'f': decoded.push_back('\f'); break;
        case 'n': decoded.push_back('\n'); break;
        case 'r': decoded.push_back('\r'); break;
        case 't': decoded.push_back('\t'); break;
        case 'u': {
            unsigned int unicode = 0;
            if (!DecodeUnicodeCodePoint(current, end, unicode)) return false;
            AppendUtf8(decoded, unicode);
            break;
        }
        default: return false;  // "Bad escape sequence in string"
        }
    }
    return true;
}

// A high surrogate takes the next \u escape as its second half, whatever it
// holds; a lone low surrogate stands as a code point of its own.
bool JsonScan::DecodeUnicodeCodePoint(const char*& current, const char* end, unsigned int& unicode) {
    if (!DecodeUnicodeEscapeSequence(current, end, unicode)) return false;
    if (unicode < 0xD800 || unicode > 0xDBFF) return true;
    // Six characters are the backslash, the u and four hex digits of the second half.
    if (end - current < 6) return false;
    if (*current++ != '\\' || *current++ != 'u') return false;
    unsigned int second = 0;
    if (!DecodeUnicodeEscapeSequence(current, end, second)) return false;
    // Each half gives ten bits: for D83D and DE00, 0x10000 + 0xF400 + 0x200 = 0x1F600.
    unicode = 0x10000 + ((unicode & 0x3FF) << 10) + (second & 0x3FF);
    return true;
}

bool JsonScan::DecodeUnicodeEscapeSequence(const char*& current, const char* end, unsigned int& unicode) {
    if (end - current < 4) return false;
    unicode = 0;
    for (int index = 0; index < 4; ++index) {
        const char c = *current++;
        unicode *= 16;
        if (c >= '0' && c <= '9')
            unicode += static_cast<unsigned int>(c - '0');
        else if (c >= 'a' && c <= 'f')
            unicode += static_cast<unsigned int>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            unicode += static_cast<unsigned int>(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

// An integer token that fits 64 bits (signed when negative) is an integer:
// signed up to 2^31 - 1 and below zero, unsigned above; any other token is
// read as a double.
bool JsonScan::DecodeNumber(const Token& token, JsonSlot& decoded) {
    const char* current = token.start;
    const bool negative = *current == '-';
    if (negative) ++current;
    // The magnitude is gathered unsigned, so a negative token may reach 2^63, one more than a
    // positive int64_t holds.
    const uint64_t maxValue = negative ? uint64_t{1} << 63 : UINT64_MAX;
    const uint64_t threshold = maxValue / 10;
    uint64_t value = 0;
    while (current < token.end) {
        const char c = *current++;
        // A point or exponent sends the whole token to the double reader, so 1.0 is a real and not
        // an integer.
        if (!IsDigit(c)) return DecodeDouble(token, decoded);
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying. Without a sign the threshold is
        // 1844674407370955161 and the last digit may be at most 5: 18446744073709551615 stays an
        // integer, and the same number ending in 6 becomes a double.
        if (value >= threshold && (value > threshold || current != token.end || digit > maxValue % 10))
            return DecodeDouble(token, decoded);
        value = value * 10 + digit;
    }
    if (negative) {
        decoded.type = JsonSlot::kInt;
        // 2^63 has no positive int64_t to negate, so it maps straight to INT64_MIN.
        decoded.integer = value == maxValue ? INT64_MIN : -static_cast<int64_t>(value);
    } else if (value <= 2147483647u) {
        decoded.type = JsonSlot::kInt;
        decoded.integer = static_cast<int64_t>(value);
    } else {
        // 2147483648 lands here although it would fit int64_t, so SlotInt64 converts it through
        // JsonCpp instead of returning it directly.
        decoded.type = JsonSlot::kUInt;
        decoded.unsignedInteger = value;
    }
    return true;
}

// Read by the stream extraction JsonCpp uses, so that the same tokens fail
// ("1e", "-e5", out of range) and the rest round the same way.
bool JsonScan::DecodeDouble(const Token& token, JsonSlot& decoded) {
    double value = 0;
    // Copying just the token keeps the extraction from running into the text behind it.
    std::istringstream is(std::string(token.start, token.end));
    if (!(is >> value)) return false;  // "'...' is not a number."
    decoded.type = JsonSlot::kReal;
    decoded.real = value;
    return true;
}

}  // namespace kinds
