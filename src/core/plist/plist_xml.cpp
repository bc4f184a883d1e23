// The XML form, read by a small reader of its own rather than a general XML parser: it knows
// the handful of property-list elements, the five named entities, character references,
// CDATA, comments and processing instructions, and skips the DOCTYPE. Like Apple's reader it
// accepts comments before the XML declaration. Nesting is limited and every step moves
// forward, so hostile input ends in an error in linear time.

#include <charconv>

#include "core/hex.h"
#include "core/plist/plist_internal.h"

namespace velkin::plist_detail {
namespace {

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// "<integer>" holds a decimal, optionally signed, or a hexadecimal "0x" number, as Apple's
// reader takes them; anything else stays a value without a number.
std::optional<int64_t> parseInteger(std::string_view t)
{
    while (!t.empty() && isXmlSpace(t.front())) {
        t.remove_prefix(1);
    }
    while (!t.empty() && isXmlSpace(t.back())) {
        t.remove_suffix(1);
    }
    const bool negative = t.starts_with('-');
    if (negative || t.starts_with('+')) {
        t.remove_prefix(1);
    }
    int base = 10;
    if (t.starts_with("0x") || t.starts_with("0X")) {
        base = 16;
        t.remove_prefix(2);
    }
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
    if (t.empty() || ec != std::errc{} || end != t.data() + t.size()) {
        return std::nullopt;
    }
    if (negative) {
        if (v > uint64_t{1} << 63) {
            return std::nullopt;
        }
        return static_cast<int64_t>(0 - v);
    }
    return static_cast<int64_t>(v);
}

// "<date>" holds "YYYY-MM-DDTHH:MM:SSZ" (UTC), as Apple's writer puts it; anything else
// stays a value without a moment.
std::optional<int64_t> parseDate(std::string_view t)
{
    while (!t.empty() && isXmlSpace(t.front())) {
        t.remove_prefix(1);
    }
    while (!t.empty() && isXmlSpace(t.back())) {
        t.remove_suffix(1);
    }
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
        t[16] != ':' || t[19] != 'Z') {
        return std::nullopt;
    }
    const auto num = [&](size_t at, size_t len) -> std::optional<int> {
        int v = 0;
        const auto [end, ec] = std::from_chars(t.data() + at, t.data() + at + len, v);
        return ec == std::errc{} && end == t.data() + at + len ? std::optional(v) : std::nullopt;
    };
    const auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2),
               sec = num(17, 2);
    if (!y || !mo || !d || !h || !mi || !sec || *mo < 1 || *mo > 12 || *d < 1 || *d > 31 ||
        *h > 23 || *mi > 59 || *sec > 60) {
        return std::nullopt;
    }
    // Days from the civil date (Howard Hinnant's algorithm), then seconds.
    const int yy = *y - (*mo <= 2);
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (*mo + (*mo > 2 ? -3 : 9)) + 2) / 5 + *d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = int64_t{era} * 146097 + doe - 719468;
    return days * 86400 + *h * 3600 + *mi * 60 + *sec;
}

struct Tag {
    std::string_view name;
    bool empty = false;  // <name/>
};

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    std::expected<PlistDict, Error> decode()
    {
        if (auto err = skipMisc(true)) {
            return std::unexpected(err);
        }
        auto tag = startTag();
        if (!tag) {
            return std::unexpected(tag.error());
        }
        const bool wrapped = tag->name == "plist";
        if (wrapped) {
            if (tag->empty) {
                return std::unexpected(fail("empty <plist>"));
            }
            if (auto err = skipMisc(false)) {
                return std::unexpected(err);
            }
            tag = startTag();
            if (!tag) {
                return std::unexpected(tag.error());
            }
        }
        if (tag->name != "dict") {
            return std::unexpected(Error::make("property list is not a dictionary"));
        }
        auto root = dictBody(*tag, 0);
        if (!root) {
            return std::unexpected(root.error());
        }
        if (wrapped) {
            if (auto err = skipMisc(false)) {
                return std::unexpected(err);
            }
            if (auto err = endTag("plist")) {
                return std::unexpected(err);
            }
        }
        // Whatever follows the root is not looked at, as in Apple's reader.
        return tree_.finish(*root, PlistForm::Xml);
    }

private:
    Error fail(std::string_view what) const { return syntaxError("XML", s_, pos_, what); }

    bool at(std::string_view prefix) const { return s_.substr(pos_).starts_with(prefix); }

    // Moves past `close`, which must follow.
    Error skipPast(std::string_view close, std::string_view what)
    {
        const size_t end = s_.find(close, pos_);
        if (end == std::string_view::npos) {
            return fail(what);
        }
        pos_ = end + close.size();
        return {};
    }

    Error skipDoctype()
    {
        pos_ += 9;
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '>') {
                return {};
            }
            if (c == '"' || c == '\'') {
                if (auto err = skipPast(std::string_view(&c, 1), "unterminated DOCTYPE")) {
                    return err;
                }
            } else if (c == '[') {
                if (auto err = skipPast("]", "unterminated DOCTYPE")) {
                    return err;
                }
            }
        }
        return fail("unterminated DOCTYPE");
    }

    // White space, comments and processing instructions; in the prolog also the DOCTYPE.
    Error skipMisc(bool prolog)
    {
        for (;;) {
            while (pos_ < s_.size() && isXmlSpace(s_[pos_])) {
                ++pos_;
            }
            Error err;
            if (at("<!--")) {
                err = skipPast("-->", "unterminated comment");
            } else if (at("<?")) {
                err = skipPast("?>", "unterminated processing instruction");
            } else if (prolog && at("<!DOCTYPE")) {
                err = skipDoctype();
            } else {
                return {};
            }
            if (err) {
                return err;
            }
        }
    }

    std::expected<Tag, Error> startTag()
    {
        if (!at("<") || at("</") || at("<!")) {
            return std::unexpected(
                fail(pos_ < s_.size() ? "expected an element" : "unexpected end of document"));
        }
        const size_t begin = ++pos_;
        while (pos_ < s_.size() && !isXmlSpace(s_[pos_]) && s_[pos_] != '>' && s_[pos_] != '/') {
            ++pos_;
        }
        Tag tag{s_.substr(begin, pos_ - begin)};
        // Attributes (the version of <plist>) are not used.
        while (pos_ < s_.size() && s_[pos_] != '>') {
            const char c = s_[pos_++];
            if (c == '"' || c == '\'') {
                if (auto err = skipPast(std::string_view(&c, 1), "unterminated attribute")) {
                    return std::unexpected(err);
                }
            }
        }
        if (pos_ == s_.size()) {
            return std::unexpected(fail("unterminated tag"));
        }
        tag.empty = s_[pos_ - 1] == '/';
        ++pos_;
        if (tag.name.empty()) {
            return std::unexpected(fail("element without a name"));
        }
        return tag;
    }

    Error endTag(std::string_view name)
    {
        if (!at("</") || s_.substr(pos_ + 2, name.size()) != name) {
            return fail("expected </" + std::string(name) + ">");
        }
        pos_ += 2 + name.size();
        while (pos_ < s_.size() && isXmlSpace(s_[pos_])) {
            ++pos_;
        }
        if (!at(">")) {
            return fail("expected </" + std::string(name) + ">");
        }
        ++pos_;
        return {};
    }

    Error reference(std::string& out)
    {
        // The longest reference we know, "&#x10FFFF;", is 10 bytes; look no further.
        const size_t semi = s_.substr(0, pos_ + 12).find(';', pos_);
        if (semi == std::string_view::npos) {
            return fail("bad entity reference");
        }
        const std::string_view ref = s_.substr(pos_ + 1, semi - pos_ - 1);
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
        for (const auto& [name, c] : kNamed) {
            if (ref == name) {
                out += c;
                pos_ = semi + 1;
                return {};
            }
        }
        if (ref.size() < 2 || ref[0] != '#') {
            return fail("unknown entity");
        }
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        char32_t c = 0;
        for (const char d : digits) {
            const int v = hex ? hexValue(d) : d >= '0' && d <= '9' ? d - '0' : -1;
            if (v < 0 || c > 0x10FFFF) {
                return fail("bad character reference");
            }
            c = c * (hex ? 16 : 10) + static_cast<char32_t>(v);
        }
        if (digits.empty() || c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return fail("bad character reference");
        }
        appendUtf8(out, c);
        pos_ = semi + 1;
        return {};
    }

    // Character data up to and including </name>.
    std::expected<std::string, Error> text(std::string_view name)
    {
        std::string out;
        for (;;) {
            const size_t special = s_.find_first_of("<&", pos_);
            if (special == std::string_view::npos) {
                pos_ = s_.size();
                return std::unexpected(fail("unexpected end of document"));
            }
            out.append(s_.substr(pos_, special - pos_));
            pos_ = special;
            Error err;
            if (s_[pos_] == '&') {
                err = reference(out);
            } else if (at("<![CDATA[")) {
                pos_ += 9;
                const size_t end = s_.find("]]>", pos_);
                if (end == std::string_view::npos) {
                    return std::unexpected(fail("unterminated CDATA section"));
                }
                out.append(s_.substr(pos_, end - pos_));
                pos_ = end + 3;
            } else if (at("<!--")) {
                err = skipPast("-->", "unterminated comment");
            } else if (at("<?")) {
                err = skipPast("?>", "unterminated processing instruction");
            } else {
                err = endTag(name);
                if (!err) {
                    return out;
                }
            }
            if (err) {
                return std::unexpected(err);
            }
        }
    }

    using Index = TreeBuilder::Index;

    // Reads the value whose start tag was just read. `above` counts the containers around it.
    Index value(const Tag& tag, int above)
    {
        const std::string_view name = tag.name;
        if (name == "dict") {
            return dictBody(tag, above);
        }
        if (name == "array") {
            return arrayBody(tag, above);
        }
        const bool isString = name == "string";
        if (isString || name == "integer" || name == "real" || name == "date" || name == "data") {
            std::string t;
            if (!tag.empty) {
                auto body = text(name);
                if (!body) {
                    return std::unexpected(body.error());
                }
                t = std::move(*body);
            }
            if (isString) {
                return tree_.string(t);
            }
            if (name == "integer") {
                if (const auto v = parseInteger(t)) {
                    return tree_.integer(*v);
                }
            }
            if (name == "date") {
                if (const auto v = parseDate(t)) {
                    return tree_.date(*v);
                }
            }
            return tree_.other();
        }
        if (name == "true" || name == "false") {
            if (!tag.empty) {
                if (auto err = endTag(name)) {
                    return std::unexpected(err);
                }
            }
            return tree_.other();
        }
        return std::unexpected(fail("unknown element <" + std::string(name) + ">"));
    }

    Index arrayBody(const Tag& tag, int above)
    {
        if (above + 1 > kMaxPlistDepth) {
            return std::unexpected(fail("nesting too deep"));
        }
        std::vector<uint32_t> items;
        if (tag.empty) {
            return tree_.array(items);
        }
        for (;;) {
            if (auto err = skipMisc(false)) {
                return std::unexpected(err);
            }
            if (at("</")) {
                if (auto err = endTag("array")) {
                    return std::unexpected(err);
                }
                return tree_.array(items);
            }
            auto member = startTag();
            if (!member) {
                return std::unexpected(member.error());
            }
            auto v = value(*member, above + 1);
            if (!v) {
                return v;
            }
            items.push_back(*v);
        }
    }

    Index dictBody(const Tag& tag, int above)
    {
        if (above + 1 > kMaxPlistDepth) {
            return std::unexpected(fail("nesting too deep"));
        }
        std::vector<std::pair<uint32_t, uint32_t>> members;
        if (tag.empty) {
            return tree_.dict(std::move(members));
        }
        for (;;) {
            if (auto err = skipMisc(false)) {
                return std::unexpected(err);
            }
            if (at("</")) {
                if (auto err = endTag("dict")) {
                    return std::unexpected(err);
                }
                return tree_.dict(std::move(members));
            }
            auto keyTag = startTag();
            if (!keyTag) {
                return std::unexpected(keyTag.error());
            }
            if (keyTag->name != "key") {
                return std::unexpected(fail("expected <key>"));
            }
            std::string key;
            if (!keyTag->empty) {
                auto t = text("key");
                if (!t) {
                    return std::unexpected(t.error());
                }
                key = std::move(*t);
            }
            if (auto err = skipMisc(false)) {
                return std::unexpected(err);
            }
            auto valueTag = startTag();
            if (!valueTag) {
                return std::unexpected(valueTag.error());
            }
            auto keyNode = tree_.string(key);
            if (!keyNode) {
                return keyNode;
            }
            auto v = value(*valueTag, above + 1);
            if (!v) {
                return v;
            }
            members.emplace_back(*keyNode, *v);
        }
    }

    std::string_view s_;
    size_t pos_ = 0;
    TreeBuilder tree_;
};

}  // namespace

bool looksLikeXml(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isXmlSpace(text[i])) {
        ++i;
    }
    return i < text.size() && text[i] == '<';
}

std::expected<PlistDict, Error> decodeXml(std::string_view text)
{
    return Reader(text).decode();
}

}  // namespace velkin::plist_detail
