/*
 * Turns bytes into padded Base64 text and back. The decode table is derived at compile time from
 * the alphabet the encoder uses, so the two directions cannot drift apart. Both work on groups of
 * three bytes and four characters packed into a 24-bit value, and only the last group may carry
 * padding.
 */
#include "base64.h"

#include <array>

namespace velkin::sandboxfs {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> makeDecodeTable()
{
    std::array<signed char, 256> t{};
    // -1 marks every byte outside the alphabet, '=' included, so padding in a wrong place fails
    // the lookup.
    t.fill(-1);
    for (int i = 0; i < 64; ++i) {
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
    return t;
}

constexpr auto kDecode = makeDecodeTable();

}  // namespace

std::string base64Encode(const std::vector<unsigned char>& data)
{
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const unsigned v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(kAlphabet[v >> 6 & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    const size_t rest = data.size() - i;
    if (rest > 0) {
        // The missing low bytes count as zero: a single 0x4D becomes 0x4D0000 and gives "TQ==".
        const unsigned v = data[i] << 16 | (rest == 2 ? data[i + 1] << 8 : 0);
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(rest == 2 ? kAlphabet[v >> 6 & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::vector<unsigned char>> base64Decode(std::string_view text)
{
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c != '\n' && c != '\r') {
            clean.push_back(c);
        }
    }
    if (clean.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> out;
    out.reserve(clean.size() / 4 * 3);
    for (size_t i = 0; i < clean.size(); i += 4) {
        const bool last = i + 4 == clean.size();
        int pad = 0;
        if (last && clean[i + 3] == '=') {
            // A '=' in third place followed by another character leaves pad at 0, so the lookup
            // below refuses it.
            pad = clean[i + 2] == '=' ? 2 : 1;
        }
        unsigned v = 0;
        for (int k = 0; k < 4 - pad; ++k) {
            const int d = kDecode[static_cast<unsigned char>(clean[i + k])];
            if (d < 0) {
                return std::nullopt;
            }
            v |= static_cast<unsigned>(d) << (18 - 6 * k);
        }
        out.push_back(static_cast<unsigned char>(v >> 16));
        if (pad < 2) {
            out.push_back(static_cast<unsigned char>(v >> 8));
        }
        if (pad < 1) {
            out.push_back(static_cast<unsigned char>(v));
        }
    }
    return out;
}

}  // namespace velkin::sandboxfs
