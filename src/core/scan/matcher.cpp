#include "core/scan/matcher.h"

#include "core/unicode.h"

namespace velkin {
namespace {

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// `s` is `word` alone or `word` followed by one of ".", "-", "_".
bool wordThenSeparator(std::string_view s, std::string_view word)
{
    if (s == word) {
        return true;
    }
    if (!startsWith(s, word) || s.size() == word.size()) {
        return false;
    }
    const char next = s[word.size()];
    return next == '.' || next == '-' || next == '_';
}

}  // namespace

std::vector<std::string> splitPathSegments(std::string_view p)
{
    const std::string lower = toLowerSimple(p);
    std::vector<std::string> segs;
    size_t i = 0;
    while (i <= lower.size()) {
        size_t j = lower.find('/', i);
        if (j == std::string::npos) {
            j = lower.size();
        }
        if (j > i) {
            segs.push_back(lower.substr(i, j - i));
        }
        i = j + 1;
    }
    return segs;
}

bool matchesApp(std::string_view path, const AppMeta& meta, std::string_view base)
{
    const std::vector<std::string> segs = splitPathSegments(path);

    std::vector<std::string> nameTokens;
    if (!base.empty()) {
        nameTokens.push_back(toLowerSimple(base));
    }
    if (!meta.Name.empty() && !equalFold(meta.Name, base)) {
        nameTokens.push_back(toLowerSimple(meta.Name));
    }

    const std::string bidLower = toLowerSimple(meta.BundleID);
    std::string vendorLower;
    std::string productLower;
    if (!meta.BundleID.empty()) {
        std::string_view bid = meta.BundleID;
        const size_t firstDot = bid.find('.');
        if (firstDot != std::string_view::npos) {
            const size_t secondDot = bid.find('.', firstDot + 1);
            vendorLower = toLowerSimple(bid.substr(firstDot + 1, secondDot == std::string_view::npos
                                                                     ? std::string_view::npos
                                                                     : secondDot - firstDot - 1));
        }
        const size_t lastDot = bid.rfind('.');
        productLower =
            toLowerSimple(lastDot == std::string_view::npos ? bid : bid.substr(lastDot + 1));
    }

    const std::string_view nameForLast = meta.Name.empty() ? base : std::string_view(meta.Name);
    std::string lastWordLower;
    if (const auto words = splitFields(nameForLast); !words.empty()) {
        lastWordLower = toLowerSimple(words.back());
    }
    const std::string vendorPrefix = "com." + vendorLower + ".";

    for (const std::string& seg : segs) {
        for (const std::string& name : nameTokens) {
            if (seg == name || startsWith(seg, name + ".settings")) {
                return true;
            }
        }
        if (!bidLower.empty() && wordThenSeparator(seg, bidLower)) {
            return true;
        }
        if (!vendorLower.empty() && !lastWordLower.empty() && startsWith(seg, vendorPrefix) &&
            wordThenSeparator(std::string_view(seg).substr(vendorPrefix.size()), lastWordLower)) {
            return true;
        }
        if (!productLower.empty() && seg == productLower) {
            return true;
        }
    }
    return false;
}

}  // namespace velkin
