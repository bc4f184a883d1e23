#include "core/trash/json_text.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/utf8.h"

namespace velkin {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendString(std::string& out, std::string_view s)
{
    if (!isValidUtf8(s)) {
        // Rare: left to the library, whose replacement we match.
        out += nlohmann::json(std::string(s))
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    out.push_back('"');
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 15]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

template <typename N>
void appendNumber(std::string& out, N n)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

}  // namespace

void JsonText::key(std::string_view key)
{
    out_.push_back(out_.empty() ? '{' : ',');
    appendString(out_, key);
    out_.push_back(':');
}

JsonText& JsonText::text(std::string_view key, std::string_view value)
{
    this->key(key);
    appendString(out_, value);
    return *this;
}

JsonText& JsonText::integer(std::string_view key, int64_t value)
{
    this->key(key);
    appendNumber(out_, value);
    return *this;
}

JsonText& JsonText::count(std::string_view key, uint64_t value)
{
    this->key(key);
    appendNumber(out_, value);
    return *this;
}

JsonText& JsonText::flag(std::string_view key, bool value)
{
    this->key(key);
    out_ += value ? "true" : "false";
    return *this;
}

JsonText& JsonText::path(std::string_view key, std::string_view value)
{
    if (isValidUtf8(value)) {
        return text(key, value);
    }
    this->key(key);
    out_ += "{\"hex\":\"";
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        out_.push_back(kHex[c >> 4]);
        out_.push_back(kHex[c & 15]);
    }
    out_ += "\"}";
    return *this;
}

std::string JsonText::done()
{
    if (out_.empty()) {
        out_.push_back('{');
    }
    out_.push_back('}');
    return std::exchange(out_, {});
}

}  // namespace velkin
