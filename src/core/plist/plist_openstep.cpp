// The old-style text form: `{ key = value; }` dictionaries, `( a, b )` arrays, `<hex>` data and
// quoted or unquoted strings, and `.strings` files, which are a dictionary's content without
// the braces. The grammar is Apple's: unquoted strings use only [A-Za-z0-9_$/:.-], comments are
// `//` and `/* */`, and every dictionary entry ends with ";".

#include <algorithm>

#include "core/hex.h"
#include "core/plist/plist_internal.h"

namespace velkin::plist_detail {
namespace {

// Octal escapes from \200 up name bytes of the NeXTSTEP character set.
constexpr char16_t kNextStep[128] = {
    0x00A0, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB,
    0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D9,
    0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00B5, 0x00D7, 0x00F7, 0x00A9, 0x00A1, 0x00A2, 0x00A3,
    0x2044, 0x00A5, 0x0192, 0x00A7, 0x00A4, 0x2019, 0x201C, 0x00AB, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x00AE, 0x2013, 0x2020, 0x2021, 0x00B7, 0x00A6, 0x00B6, 0x2022, 0x201A, 0x201E, 0x201D, 0x00BB,
    0x2026, 0x2030, 0x00AC, 0x00BF, 0x00B9, 0x02CB, 0x00B4, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9,
    0x00A8, 0x00B2, 0x02DA, 0x00B8, 0x00B3, 0x02DD, 0x02DB, 0x02C7, 0x2014, 0x00B1, 0x00BC, 0x00BD,
    0x00BE, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00C6, 0x00ED, 0x00AA, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x0141, 0x00D8, 0x0152, 0x00BA,
    0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00E6, 0x00F9, 0x00FA, 0x00FB, 0x0131, 0x00FC, 0x00FD,
    0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x00FF, 0xFFFD, 0xFFFD,
};

// The ranges are spelled out, so the answer does not depend on the locale. Since "/" is allowed,
// `a//b` reads as one string. A "//" counts as a comment only where skipSpace() meets it, before a
// token.
bool isUnquotedChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '/' || c == ':' || c == '.' || c == '-';
}

// A parsed value: its node, or nothing where a character starts no value.
struct Value {
    // While this is false, node means nothing and must not be linked into a container.
    bool present = false;
    uint32_t node = 0;
};

// A recursive-descent reader over one cursor, pos_. object() picks the form from the first
// character, and dictContent() and arrayContent() call it again for their members, so nodes enter
// tree_ members first. A failure is returned straight up, and its line number comes from where
// pos_ stands at that moment, so move the cursor only past text already accepted.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    // Reads one value and then decides what the document was. `{ a = b; }` with nothing behind it
    // is finished at once. For `"a" = "b";` the first pass yields only the string "a" with text
    // left over, so the cursor goes back to the start and the whole text is read as entries.
    std::expected<PlistDict, Error> decode()
    {
        // Apple reads a text of nothing but white space and comments as an empty dictionary.
        if (!skipSpace()) {
            return emptyDict();
        }
        // Noted now because object() moves the cursor past the brace.
        const bool braced = s_[pos_] == '{';
        auto root = object(0, true);
        if (!root) {
            return std::unexpected(root.error());
        }
        const bool more = skipSpace();
        if (braced && !more) {
            return tree_.finish(root->node, PlistForm::OpenStep);
        }
        // What gets here is a braced dictionary with text behind it, or an array, data or string.
        // Only a string can be the first key of unbraced content; the others fail, with a line
        // number if there is leftover text to point at.
        if (!tree_.isString(root->node)) {
            return std::unexpected(more ? fail("unexpected text after the property list")
                                        : Error::make("property list is not a dictionary"));
        }
        if (!more) {
            return std::unexpected(Error::make("property list is not a dictionary"));
        }
        // A string followed by more text: a .strings file, read again as a dictionary's
        // content.
        pos_ = 0;
        // The string from the first pass would otherwise stay in the tree and count against the
        // value limit. root->node is meaningless from here on.
        tree_.reset();
        // The unbraced content counts as one container, just as object(0) passes 1 for a braced
        // root, so both forms allow the same nesting.
        auto dict = dictContent(1);
        if (!dict) {
            return std::unexpected(dict.error());
        }
        // dictContent() also stops at "}", which nothing opened here, so a stray brace is reported
        // at this point.
        if (skipSpace()) {
            return std::unexpected(fail("unexpected text after the property list"));
        }
        return tree_.finish(*dict, PlistForm::OpenStep);
    }

private:
    Error fail(std::string_view what) const { return syntaxError("old-style", s_, pos_, what); }

    // U+2028 or U+2029 at the current position.
    bool isLineSeparator() const
    {
        // Both characters take three bytes in UTF-8, which is why skipSpace() steps over them by
        // 3.
        return s_.substr(pos_).starts_with("\u2028") || s_.substr(pos_).starts_with("\u2029");
    }

    // Moves to the next character that is neither white space nor inside a comment; false at
    // the end of the text.
    bool skipSpace()
    {
        // Each branch consumes one piece and loops, so white space and comments may alternate
        // freely. A "/" that opens no comment falls to the last branch, as it can start an
        // unquoted string.
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if ((c >= '\t' && c <= '\r') || c == ' ') {
                ++pos_;
            } else if (isLineSeparator()) {
                pos_ += 3;
            } else if (s_.substr(pos_).starts_with("//")) {
                // To the end of the line, which the Unicode separators end as well.
                while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r' &&
                       !isLineSeparator()) {
                    // The line end itself is left for the outer loop to skip as white space.
                    ++pos_;
                }
            } else if (s_.substr(pos_).starts_with("/*")) {
                // An unterminated comment runs to the end, as in Apple's reader.
                const size_t end = s_.find("*/", pos_ + 2);
                pos_ = end == std::string_view::npos ? s_.size() : end + 2;
            } else {
                return true;
            }
        }
        return false;
    }

    std::expected<PlistDict, Error> emptyDict()
    {
        auto node = tree_.dict({});
        if (!node) {
            return std::unexpected(node.error());
        }
        return tree_.finish(*node, PlistForm::OpenStep);
    }

    // A value at the current position. `above` counts the containers around it. With
    // `required` false, a character that starts no value gives an absent Value.
    std::expected<Value, Error> object(int above, bool required)
    {
        // On success the cursor stands just behind the value. An absent Value leaves it on the
        // character that started none, so the caller can judge that character.
        if (!skipSpace()) {
            if (required) {
                return std::unexpected(fail("unexpected end of text"));
            }
            return Value{};
        }
        const char c = s_[pos_];
        TreeBuilder::Index node;
        if (c == '{' || c == '(') {
            // The container about to open is included in the count. As each level recurses through
            // object(), this limit also bounds the stack depth.
            if (above + 1 > kMaxPlistDepth) {
                return std::unexpected(fail("nesting too deep"));
            }
            ++pos_;
            node = c == '{' ? dictContent(above + 1) : arrayContent(above + 1);
            // The content readers stop at the first thing they cannot use and leave the bracket to
            // this check. In `(a b)` the array ends before b, which then fails as a missing ")".
            // Calling skipSpace() first also keeps s_[pos_] inside the text.
            if (node && (!skipSpace() || s_[pos_] != (c == '{' ? '}' : ')'))) {
                node = std::unexpected(fail(c == '{' ? "expected '}'" : "expected ')'"));
            }
            if (node) {
                ++pos_;
            }
        } else if (c == '<') {
            // The digits are only checked. The node made below is a plain Other that carries no
            // bytes.
            if (auto err = data()) {
                return std::unexpected(err);
            }
            node = tree_.other();
        } else if (c == '"' || c == '\'' || isUnquotedChar(c)) {
            auto s = string();
            if (!s) {
                return std::unexpected(s.error());
            }
            node = tree_.string(*s);
        } else if (required) {
            return std::unexpected(fail("unexpected character"));
        } else {
            return Value{};
        }
        if (!node) {
            return std::unexpected(node.error());
        }
        return Value{true, *node};
    }

    // Entries `key = value;` or `key;` (the value is the key) until "}" or the end.
    TreeBuilder::Index dictContent(int above)
    {
        // Members are gathered locally and linked at the end, because nested containers add their
        // own links meanwhile and each container's links must be contiguous.
        std::vector<std::pair<uint32_t, uint32_t>> members;
        while (skipSpace() && s_[pos_] != '}') {
            const char c = s_[pos_];
            // string() takes its first character on trust, so it has to be tested here.
            if (c != '"' && c != '\'' && !isUnquotedChar(c)) {
                return std::unexpected(fail("expected a key"));
            }
            auto key = string();
            if (!key) {
                return std::unexpected(key.error());
            }
            if (!skipSpace()) {
                return std::unexpected(fail("unexpected end of text in dictionary"));
            }
            auto keyNode = tree_.string(*key);
            if (!keyNode) {
                return keyNode;
            }
            // For `key;` the pair holds the same node index twice, and no second string is stored.
            uint32_t value = *keyNode;
            if (s_[pos_] == '=') {
                ++pos_;
                auto v = object(above, true);
                if (!v) {
                    return std::unexpected(v.error());
                }
                value = v->node;
            } else if (s_[pos_] != ';') {
                return std::unexpected(fail("expected '=' or ';' after key"));
            }
            // This applies to both entry forms, the last entry included: `{ a = b }` fails. After
            // `key;` the cursor is already on the ";".
            if (!skipSpace() || s_[pos_] != ';') {
                return std::unexpected(fail("missing ';'"));
            }
            ++pos_;
            members.emplace_back(*keyNode, value);
        }
        return tree_.dict(std::move(members));
    }

    // Values separated by ",", a trailing "," allowed, up to ")".
    TreeBuilder::Index arrayContent(int above)
    {
        std::vector<uint32_t> items;
        for (;;) {
            auto v = object(above, false);
            if (!v) {
                return std::unexpected(v.error());
            }
            if (v->present) {
                items.push_back(v->node);
            }
            // An absent value ends the list, so `()` is empty and `(a, b, )` has two items. In
            // `(a,,b)` the second comma starts no value, so the array ends there and object() then
            // misses the ")".
            if (!v->present || !skipSpace() || s_[pos_] != ',') {
                return tree_.array(items);
            }
            ++pos_;
        }
    }

    // Checks `<...>` from the "<" and leaves the cursor behind the ">". An empty Error means
    // success.
    Error data()
    {
        ++pos_;
        size_t digits = 0;
        while (pos_ < s_.size() && s_[pos_] != '>') {
            const char c = s_[pos_];
            if (hexValue(c) >= 0) {
                ++digits;
            } else if (!((c >= '\t' && c <= '\r') || c == ' ')) {
                return fail("bad character in data");
            }
            ++pos_;
        }
        if (pos_ == s_.size()) {
            return fail("unterminated data");
        }
        // Digits are counted over the whole run, so white space may split a pair: `<0f b 7>` has
        // four digits and passes, as does `<>` with none.
        if (digits % 2 != 0) {
            return fail("odd number of hex digits in data");
        }
        ++pos_;
        return {};
    }

    // Expects the cursor on a quote or an unquoted character, so the unquoted branch takes at
    // least one character. A quoted string may be empty.
    std::expected<std::string, Error> string()
    {
        const char quote = s_[pos_];
        if (quote != '"' && quote != '\'') {
            const size_t begin = pos_;
            while (pos_ < s_.size() && isUnquotedChar(s_[pos_])) {
                ++pos_;
            }
            return std::string(s_.substr(begin, pos_ - begin));
        }
        ++pos_;
        std::string out;
        // Holds the first half of a surrogate pair until the next escape, and 0 when none is
        // pending. Only a \U escape directly behind it may complete the pair.
        char16_t highSurrogate = 0;
        for (;;) {
            // Only the opening kind of quote ends the string, so "it's" needs no escape.
            // Everything before the stop is copied in one piece.
            const size_t stop = s_.find_first_of(quote == '"' ? "\"\\" : "'\\", pos_);
            if (stop == std::string_view::npos) {
                return std::unexpected(fail("unterminated quoted string"));
            }
            if (highSurrogate && stop != pos_) {
                return std::unexpected(fail("unpaired surrogate"));
            }
            out.append(s_.substr(pos_, stop - pos_));
            pos_ = stop + 1;
            if (s_[stop] == quote) {
                if (highSurrogate) {
                    return std::unexpected(fail("unpaired surrogate"));
                }
                return out;
            }
            // A backslash as the very last character leaves nothing to escape.
            if (pos_ == s_.size()) {
                return std::unexpected(fail("unterminated quoted string"));
            }
            const char e = s_[pos_++];
            char32_t c = 0;
            bool unit = false;  // c is a UTF-16 code unit from \U
            switch (e) {
                case 'a':
                    c = '\a';
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'v':
                    c = '\v';
                    break;
                case 'U': {
                    // Up to four hex digits, as many as there are.
                    for (int i = 0; i < 4 && pos_ < s_.size() && hexValue(s_[pos_]) >= 0; ++i) {
                        // Digits are taken greedily: `\U41` before a non-digit gives 0x41, but
                        // `\U41b` gives 0x41B. With no digits at all c stays 0.
                        c = (c << 4) | static_cast<char32_t>(hexValue(s_[pos_++]));
                    }
                    unit = true;
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        // Up to three octal digits naming one byte.
                        unsigned byte = static_cast<unsigned>(e - '0');
                        for (int i = 0;
                             i < 2 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++i) {
                            byte = (byte << 3) | static_cast<unsigned>(s_[pos_++] - '0');
                        }
                        // Three octal digits can exceed a byte: \777 is 0x1FF and becomes 0xFF.
                        byte &= 0xFF;
                        // Values below 0x80 stand as they are, so \101 is 0x41, "A". \200 is 0x80
                        // and takes entry 0 of the table.
                        c = byte < 0x80 ? byte : kNextStep[byte - 0x80];
                    } else {
                        // Any other character stands for itself; the text is valid UTF-8.
                        size_t len = 1;
                        // pos_ is already behind the first byte, so this counts the continuation
                        // bytes that follow. For a two-byte character len ends as 2, and the copy
                        // below starts at pos_ - 1.
                        while (pos_ + len - 1 < s_.size() &&
                               (static_cast<unsigned char>(s_[pos_ + len - 1]) & 0xC0) == 0x80) {
                            ++len;
                        }
                        // This path skips the surrogate check after the switch by continuing the
                        // loop, so it needs its own.
                        if (highSurrogate) {
                            return std::unexpected(fail("unpaired surrogate"));
                        }
                        out.append(s_.substr(pos_ - 1, len));
                        pos_ += len - 1;
                        continue;
                    }
                    break;
            }
            if (highSurrogate) {
                if (!unit || c < 0xDC00 || c > 0xDFFF) {
                    return std::unexpected(fail("unpaired surrogate"));
                }
                // For `\Ud83d\Ude00` this is 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
                appendUtf8(out,
                           0x10000 + ((char32_t(highSurrogate) - 0xD800) << 10) + (c - 0xDC00));
                highSurrogate = 0;
            } else if (unit && c >= 0xD800 && c <= 0xDBFF) {
                // Nothing is written yet, as half a pair has no UTF-8 form.
                highSurrogate = static_cast<char16_t>(c);
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                // A low half with no high half before it.
                return std::unexpected(fail("unpaired surrogate"));
            } else {
                appendUtf8(out, c);
            }
        }
    }

    // A view, not a copy: the text must outlive the reader.
    std::string_view s_;
    size_t pos_ = 0;
    // Node indices held during the parse refer to this builder and lose their meaning once it is
    // reset or finished.
    TreeBuilder tree_;
};

}  // namespace

std::expected<PlistDict, Error> decodeOpenStep(std::string_view text)
{
    return Reader(text).decode();
}

}  // namespace velkin::plist_detail
