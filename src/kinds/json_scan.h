// A one-pass reader of a host's document that follows JsonCpp's Reader (in
// the features the library gives it) token for token: the same texts parse,
// the same ones fail, a later duplicate member wins, comments and the text
// after the root are skipped, numbers and escapes decode to the same values,
// and nesting past 1000 levels raises the same error. It builds no tree: it
// keeps only the members of one item at a time, and hands each item to a sink.
#ifndef MEROVIN_KINDS_JSON_SCAN_H
#define MEROVIN_KINDS_JSON_SCAN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kinds {

// One member's value as the reader left it (the last one of its name).
struct JsonSlot {
    enum Type : unsigned char { kAbsent, kNull, kInt, kUInt, kReal, kBool, kString, kArray, kObject };
    Type type = kAbsent;
    int64_t integer = 0;    // kInt
    uint64_t unsignedInteger = 0;  // kUInt
    double real = 0;        // kReal
    bool boolean = false;   // kBool
    std::string text;       // kString, decoded
};

// Told of what the root key holds, item by item.
class JsonItemSink {
public:
    virtual ~JsonItemSink() = default;
    // The root key's value starts again (a later duplicate replaces it).
    virtual void RootValueStarts() = 0;
    // One item, complete: an object whose members named in the scan stand in
    // slots (read order), or a value of another type (slots then unused).
    // bytes: the item's extent in the document.
    virtual void Item(JsonSlot::Type type, std::vector<JsonSlot>& slots, size_t bytes) = 0;
};

class JsonScan {
public:
    // The document is [begin, end); rootKey names the member of the root
    // object that holds the list (listOfItems) or the one item; members: the
    // item members to keep, in read order.
    JsonScan(const char* begin, const char* end, std::string_view rootKey, bool listOfItems,
             const std::vector<std::string_view>& members, JsonItemSink& sink);

    // Reads the whole document as Reader::parse does; false where it fails.
    // Raises std::runtime_error "Exceeded stackLimit in readValue()." where
    // it does. The sink hears of every occurrence of the root key's value.
    bool ReadDocument();
    // After ReadDocument: the root's type, and the type of the root key's last value.
    JsonSlot::Type RootType() const { return rootType_; }
    JsonSlot::Type RootValueType() const { return rootValueType_; }
    // Reads the root key's last value again, handing its items to the sink
    // once more. Only after ReadDocument answered true.
    void ReadRootValueAgain();

private:
    enum class Role { kRoot, kRootValue, kItem, kMember, kOther };
    enum TokenType {
        kEndOfStream, kObjectBegin, kObjectEnd, kArrayBegin, kArrayEnd, kString, kNumber, kTrue, kFalse,
        kNull, kArraySeparator, kMemberSeparator, kComment, kError
    };
    struct Token {
        TokenType type;
        const char* start;
        const char* end;
    };

    bool ReadValue(Role role, JsonSlot* slot, JsonSlot::Type* type);
    bool ReadObject(Role role);
    bool ReadArray(Role role);
    void SkipCommentTokens(Token& token);
    void ReadToken(Token& token);
    void SkipSpaces();
    bool Match(const char* pattern, int length);
    bool ReadComment();
    bool ReadCStyleComment();
    bool ReadCppStyleComment();
    void ReadNumber();
    bool ReadString();
    bool DecodeString(const Token& token, std::string& decoded);
    bool DecodeUnicodeCodePoint(const char*& current, const char* end, unsigned int& unicode);
    bool DecodeUnicodeEscapeSequence(const char*& current, const char* end, unsigned int& unicode);
    static bool DecodeNumber(const Token& token, JsonSlot& decoded);
    static bool DecodeDouble(const Token& token, JsonSlot& decoded);
    char NextChar() { return current_ == end_ ? '\0' : *current_++; }
    int MemberIndex(std::string_view name) const;

    const char* const begin_;
    const char* const end_;
    const char* current_;
    size_t depth_ = 0;  // values being read, the root's included
    const std::string_view rootKey_;
    const bool listOfItems_;
    const std::vector<std::string_view>& members_;
    JsonItemSink& sink_;
    std::vector<JsonSlot> slots_;
    std::string name_;
    JsonSlot scratch_;  // a value that is not kept
    JsonSlot::Type rootType_ = JsonSlot::kAbsent;
    JsonSlot::Type rootValueType_ = JsonSlot::kAbsent;
    const char* rootValueAt_ = nullptr;  // the last root key value's first token
};

}  // namespace kinds

#endif
