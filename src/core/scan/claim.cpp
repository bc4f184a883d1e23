#include "core/scan/claim.h"

#include "core/unicode.h"

namespace velkin {
namespace {

// Extensions of the files macOS and apps keep under an identifier's name in Library:
// preferences, saved state, cookies, recent-documents lists, logs.
bool isFileKindExtension(std::string_view key)
{
    static constexpr std::string_view kKinds[] = {
        "plist", "savedstate", "binarycookies", "sfl", "sfl2", "sfl3", "log"};
    for (const std::string_view k : kKinds) {
        if (key == k) {
            return true;
        }
    }
    return false;
}

bool isSeparator(char c)
{
    return c == '.' || c == '-' || c == '_';
}

// What updater frameworks and helpers append to the app's identifier: Squirrel's ShipIt, the
// helper and agent of a login item or updater, Crashpad's handler.
bool isUpdaterSuffix(std::string_view s)
{
    static constexpr std::string_view kSuffixes[] = {"shipit",      "helper",  "agent",
                                                     "launchagent", "updater", "crashpad"};
    for (const std::string_view x : kSuffixes) {
        if (s == x) {
            return true;
        }
    }
    return false;
}

// `rest` is an updater suffix, alone or followed by the extension of a file kind.
bool updaterSuffixThenKind(std::string_view rest)
{
    const size_t dot = rest.find('.');
    return isUpdaterSuffix(rest.substr(0, dot)) &&
           (dot == std::string_view::npos || isFileKindExtension(rest.substr(dot + 1)));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// `s` is `word` alone or `word` followed by ".", "-" or "_".
bool wordThenSeparator(std::string_view s, std::string_view word)
{
    return s.starts_with(word) && (s.size() == word.size() || isSeparator(s[word.size()]));
}

bool better(const Claim& c, const Claim& best)
{
    return c.strength() > best.strength() ||
           (c.strength() == best.strength() && c.selected && !best.selected);
}

}  // namespace

IdentityMatcher::IdentityMatcher(const AppIdentity& identity) : identity_(identity)
{
    for (const IdentityPart& p : identity.parts) {
        Key k{nameKey(p.value), &p};
        if (p.kind == IdentityKind::Name || p.kind == IdentityKind::ProcessName) {
            names_.push_back(std::move(k));
        } else {
            identifiers_.push_back(std::move(k));
        }
    }
    const std::string& bid = identity.meta.BundleID;
    mainKey_ = nameKey(bid);
    if (!bid.empty()) {
        const std::string& key = mainKey_;
        const size_t first = key.find('.');
        if (first != std::string::npos) {
            const size_t second = key.find('.', first + 1);
            const std::string vendor = key.substr(
                first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
            if (!vendor.empty()) {
                vendorPrefix_ = "com." + vendor + ".";
            }
        }
        const size_t last = key.rfind('.');
        product_ = last == std::string::npos ? key : key.substr(last + 1);
    }
    const std::string_view nameForLast =
        identity.meta.Name.empty() ? std::string_view(identity.base) : identity.meta.Name;
    if (const auto words = splitFields(nameForLast); !words.empty()) {
        lastWord_ = nameKey(words.back());
    }
    // Loose forms made of words anyone might use say nothing.
    if (isGenericIdentityValue(lastWord_, false)) {
        lastWord_.clear();
    }
    if (isGenericIdentityValue(product_, false)) {
        product_.clear();
    }
}

bool isVersionSuffix(std::string_view s)
{
    if (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    if (s.empty() || !isDigit(s.front()) || s.size() > 16) {
        return false;
    }
    for (const char c : s) {
        if (!isDigit(c) && c != '.') {
            return false;
        }
    }
    return s.back() != '.';
}

Claim IdentityMatcher::claimKey(const std::string& k) const
{
    Claim best;
    // A folder many apps keep things in is no app's whole.
    if (isSharedFolderName(k)) {
        return best;
    }
    for (const Key& id : identifiers_) {
        if (!k.starts_with(id.key) || id.key.empty()) {
            continue;
        }
        Claim c{Claim::ByIdentifier, id.key.size(), id.part, id.part->trusted, id.part->reason};
        if (k.size() > id.key.size()) {
            const char next = k[id.key.size()];
            if (!isSeparator(next)) {
                continue;
            }
            // Beyond the identifier and the kind of file kept under it, a name only extends
            // it, unless it is the app's own identifier followed by "-" or "_", as the name
            // matcher takes it.
            const bool main = id.part->kind == IdentityKind::Identifier && id.key == mainKey_;
            const std::string_view rest = std::string_view(k).substr(id.key.size() + 1);
            const bool fileKind = next == '.' && isFileKindExtension(rest);
            if (main && next == '.' && updaterSuffixThenKind(rest)) {
                c.reason = "updater or helper named after the bundle identifier";
            } else if (!fileKind && (next == '.' || !main)) {
                c.selected = false;
                c.reason = main ? "extends the identifier"
                                : "extends " + id.part->value + " (" + id.part->reason + ")";
            }
        }
        if (better(c, best)) {
            best = std::move(c);
        }
    }
    if (best.tier == Claim::ByIdentifier) {
        return best;  // nothing below can beat it
    }
    for (const Key& n : names_) {
        if (n.key.empty() || !k.starts_with(n.key)) {
            continue;
        }
        Claim c{Claim::ByName, n.key.size(), n.part, n.part->trusted, n.part->reason};
        if (k.size() == n.key.size() || k.starts_with(n.key + ".settings")) {
            // as it is
        } else if (n.part->reason == "name" &&
                   isVersionSuffix(std::string_view(k).substr(n.key.size()))) {
            // "Sublime Text 3" of Sublime Text; an installed app of that very name keeps it.
            c.reason = "name with a version";
        } else {
            continue;
        }
        if (better(c, best)) {
            best = std::move(c);
        }
    }
    if (best) {
        return best;
    }
    if (!vendorPrefix_.empty() && !lastWord_.empty() && k.starts_with(vendorPrefix_) &&
        wordThenSeparator(std::string_view(k).substr(vendorPrefix_.size()), lastWord_)) {
        return Claim{Claim::Loose, vendorPrefix_.size() + lastWord_.size(), nullptr, true,
                     "vendor and last word of the name"};
    }
    if (!product_.empty() && k == product_) {
        return Claim{Claim::Loose, product_.size(), nullptr, true,
                     "product part of the identifier"};
    }
    return best;
}

bool IdentityMatcher::hasNameKey(const std::string& key) const
{
    for (const Key& n : names_) {
        if (n.key == key) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> IdentityMatcher::anchors() const
{
    std::vector<std::string> out;
    for (const Key& k : identifiers_) {
        out.push_back(k.key);
    }
    for (const Key& k : names_) {
        out.push_back(k.key);
    }
    if (!vendorPrefix_.empty()) {
        out.push_back(vendorPrefix_.substr(0, vendorPrefix_.size() - 1));
    }
    if (!product_.empty()) {
        out.push_back(product_);
    }
    return out;
}

std::vector<std::string_view> anchorPrefixes(std::string_view key)
{
    std::vector<std::string_view> out;
    for (size_t i = 1; i < key.size(); ++i) {
        if (isSeparator(key[i])) {
            out.push_back(key.substr(0, i));
        }
    }
    out.push_back(key);
    return out;
}

}  // namespace velkin
