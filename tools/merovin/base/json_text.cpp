/*
 * Turns JsonCpp trees into text and text into trees. The compact form is built here by recursion,
 * AppendValue walking the tree and AppendString escaping names and texts, all appending to one
 * string; the indented form is left to JsonCpp's stream writer. The two parsers differ in their
 * builder settings alone and share Parse, which turns a refused text and an exception from JsonCpp
 * into the same answer: false and a message.
 */
#include "base/json_text.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cstdio>
#include <memory>

namespace tool {
namespace {

constexpr int kMaxNesting = 1000;  // JsonCpp's default stackLimit

void AppendString(const std::string& text, std::string* out) {
    static const char kHex[] = "0123456789ABCDEF";
    out->push_back('"');
    for (unsigned char c : text) {
        switch (c) {
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        case '\b': out->append("\\b"); break;
        case '\f': out->append("\\f"); break;
        case '\n': out->append("\\n"); break;
        case '\r': out->append("\\r"); break;
        case '\t': out->append("\\t"); break;
        default:
            if (c < 0x20) {
                out->append("\\u00");
                out->push_back(kHex[c >> 4]);
                out->push_back(kHex[c & 0xF]);
            } else {
                out->push_back(static_cast<char>(c));
            }
        }
    }
    out->push_back('"');
}

void AppendValue(const Json::Value& value, std::string* out) {
    switch (value.type()) {
    case Json::nullValue: out->append("null"); break;
    case Json::intValue: out->append(std::to_string(value.asLargestInt())); break;
    case Json::uintValue: out->append(std::to_string(value.asLargestUInt())); break;
    // Seventeen significant digits are enough for a double to read back as the same value, at the
    // price of longer text: 0.1 is written 0.10000000000000001. The longest such number has 24
    // characters, well within the buffer.
    case Json::realValue: {
        char number[40];
        std::snprintf(number, sizeof number, "%.17g", value.asDouble());
        out->append(number);
        break;
    }
    case Json::stringValue: AppendString(value.asString(), out); break;
    case Json::booleanValue: out->append(value.asBool() ? "true" : "false"); break;
    case Json::arrayValue: {
        out->push_back('[');
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            if (i) out->push_back(',');
            AppendValue(value[i], out);
        }
        out->push_back(']');
        break;
    }
    case Json::objectValue: {
        out->push_back('{');
        bool first = true;
        // Members iterate in the byte order of their names.
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out->push_back(',');
            first = false;
            AppendString(it.name(), out);
            out->push_back(':');
            AppendValue(*it, out);
        }
        out->push_back('}');
        break;
    }
    }
}

bool Parse(std::string_view text, const Json::CharReaderBuilder& builder, Json::Value* root, std::string* error) {
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string message;
    // Stays false when parse throws, since the assignment is then skipped.
    bool ok = false;
    try {
        ok = reader->parse(text.data(), text.data() + text.size(), root, &message);
    } catch (const Json::Exception& thrown) {
        // The reader throws instead of answering false when the nesting passes
        // its stack limit (1000 levels): say that in words a person can act on.
        message = std::string("it is nested deeper than ") + std::to_string(kMaxNesting) + " levels (" +
                  thrown.what() + ")";
    }
    if (!ok && error) {
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        *error = message;
    }
    return ok;
}

}  // namespace

std::string WriteCompact(const Json::Value& value) {
    std::string out;
    AppendValue(value, &out);
    return out;
}

std::string WritePretty(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value) + "\n";
}

// Comments are still accepted; they are just not kept in the tree.
bool ParseLenient(std::string_view text, Json::Value* root, std::string* error) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = kMaxNesting;
    return Parse(text, builder, root, error);
}

bool ParseStrict(std::string_view text, Json::Value* root, std::string* error) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    // Set after strictMode, which writes settings of its own, so that the limit in force is the
    // one Parse names in its message.
    builder["stackLimit"] = kMaxNesting;
    return Parse(text, builder, root, error);
}

// On a text shorter than three bytes substr gives what there is, which then compares unequal.
size_t ByteOrderMarkLength(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0; }

}  // namespace tool
