/*
 * Writes the bookmark map as JSON text by hand and reads it back through nlohmann's SAX interface.
 * Encoding walks the sorted map and sends names and values through the same escaping routine.
 * Decoding feeds the parser's events to a handler that fills the map directly and ends the parse
 * at the first event it refuses, so no document tree is built. The name helper predicts how a path
 * will read once it has been through the file, which lets a caller notice two paths that would
 * collide.
 */
#include "bookmark_json.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/utf8.h"

namespace velkin::sandboxfs {

namespace {

const char* shortEscape(long cp)
{
    static constexpr std::pair<char, const char*> kEscapes[] = {
        {'"', "\\\""}, {'\\', "\\\\"}, {'\b', "\\b"}, {'\f', "\\f"},
        {'\n', "\\n"}, {'\r', "\\r"},  {'\t', "\\t"},
    };
    for (const auto& [c, e] : kEscapes) {
        if (cp == c) {
            return e;
        }
    }
    return nullptr;
}

void appendString(std::string& out, std::string_view s)
{
    out.push_back('"');
    for (size_t i = 0; i < s.size();) {
        const size_t start = i;
        const long cp = decodeUtf8(s, i);
        if (cp < 0) {
            // The decoder moved on by one byte only, so each stray byte gets its own escape, just
            // as memberName writes one replacement character for each.
            out += "\\ufffd";
            continue;
        }
        if (const char* e = shortEscape(cp)) {
            out += e;
            continue;
        }
        // Escaped so the file stays inert when pasted into HTML or a script.
        if (cp < 0x20 || cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 || cp == 0x2029) {
            char buf[24];
            std::snprintf(buf, sizeof buf, "\\u%04lx", static_cast<unsigned long>(cp));
            out += buf;
        } else {
            out.append(s.substr(start, i - start));
        }
    }
    out.push_back('"');
}

using Json = nlohmann::json;

// Accepts exactly null or one flat object of strings. Refusing any nested value at once keeps
// the parser's depth at one, whatever the file holds.
class FlatStringObject : public nlohmann::json_sax<Json> {
public:
    BookmarkMap result;

    // Only the whole document may be null, meaning no bookmarks.
    bool null() override { return depth_ == 0; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }

    bool start_object(std::size_t) override
    {
        if (depth_ != 0) {
            return false;
        }
        depth_ = 1;
        return true;
    }

    bool key(string_t& k) override
    {
        // A repeated name is not fresh, and returning false ends the parse. The iterator stays
        // valid because inserting into a std::map does not move its entries.
        auto [it, fresh] = result.try_emplace(std::move(k));
        current_ = it;
        return fresh;
    }

    bool string(string_t& v) override
    {
        // A bare string as the whole document arrives with no key before it, so current_ would not
        // refer to an entry yet.
        if (depth_ != 1) {
            return false;
        }
        current_->second = std::move(v);
        return true;
    }

    bool end_object() override
    {
        // Only the outer object can end here, since start_object refuses an inner one.
        depth_ = 0;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

private:
    int depth_ = 0;
    BookmarkMap::iterator current_;
};

}  // namespace

std::string memberName(std::string_view path)
{
    if (isValidUtf8(path)) {
        return std::string(path);
    }
    std::string out;
    // A stray byte grows from one byte to three, so the 8 spare bytes cover four of them before
    // the string has to grow.
    out.reserve(path.size() + 8);
    for (size_t i = 0; i < path.size();) {
        const size_t start = i;
        const long cp = decodeUtf8(path, i);
        if (cp < 0) {
            appendUtf8(out, kReplacementChar);
        } else {
            out.append(path.substr(start, i - start));
        }
    }
    return out;
}

std::string encodeBookmarkFile(const BookmarkMap& bookmarks)
{
    if (bookmarks.empty()) {
        return "{}";
    }
    std::string out = "{\n";
    size_t left = bookmarks.size();
    for (const auto& [path, value] : bookmarks) {
        out += "  ";
        appendString(out, path);
        out += ": ";
        appendString(out, value);
        // The countdown leaves the comma off the last member, where JSON does not allow one.
        out += --left > 0 ? ",\n" : "\n";
    }
    out += "}";
    return out;
}

std::optional<BookmarkMap> decodeBookmarkFile(std::string_view text)
{
    FlatStringObject handler;
    try {
        // The final true asks for strict parsing, so extra text after the closing brace is a
        // failure too.
        if (!Json::sax_parse(text, &handler, nlohmann::detail::input_format_t::json, true)) {
            return std::nullopt;
        }
    } catch (...) {
        // A hostile file must never take the process down; it only means no bookmarks.
        return std::nullopt;
    }
    return std::move(handler.result);
}

}  // namespace velkin::sandboxfs
