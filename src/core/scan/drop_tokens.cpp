#include "core/scan/drop_tokens.h"

#include <algorithm>

#include "core/scan/token_matcher.h"
#include "core/unicode.h"

namespace velkin {

std::vector<std::string> listingTokens(const AppIdentity& identity)
{
    std::vector<std::string> tokens;
    for (const IdentityPart& p : identity.parts) {
        if (p.kind == IdentityKind::ProcessName) {
            continue;
        }
        std::string key = nameKey(p.value);
        if (!key.empty() && std::find(tokens.begin(), tokens.end(), key) == tokens.end()) {
            tokens.push_back(std::move(key));
        }
    }
    std::vector<std::string> kept;
    for (const std::string& t : tokens) {
        if (std::none_of(tokens.begin(), tokens.end(), [&t](const std::string& other) {
                return other.size() < t.size() && t.find(other) != std::string::npos;
            })) {
            kept.push_back(t);
        }
    }
    return kept;
}

size_t DropTokens::add(std::vector<std::string> tokens)
{
    tokens_.push_back(std::move(tokens));
    return tokens_.size() - 1;
}

const std::vector<uint32_t>& DropTokens::candidates(const Listing& listing, size_t app)
{
    Matched& m = matched_[&listing];
    if (app < m.apps) {
        return m.of[app];
    }
    // One matcher over the tokens of every app not matched yet, each token filed with its app.
    const size_t first = m.apps;
    std::vector<std::string> all;
    std::vector<uint32_t> appOf;
    for (size_t a = first; a < tokens_.size(); ++a) {
        for (const std::string& t : tokens_[a]) {
            all.push_back(t);
            appOf.push_back(static_cast<uint32_t>(a));
        }
    }
    const TokenMatcher matcher(all);
    m.of.resize(tokens_.size());
    // The last entry each app was filed under, so that an entry is filed once per app.
    std::vector<int64_t> last(tokens_.size(), -1);
    for (uint32_t i = 0; i < listing.keys.size(); ++i) {
        matcher.each(listing.keys[i], [&](size_t t) {
            const uint32_t a = appOf[t];
            if (last[a] != i) {
                last[a] = i;
                m.of[a].push_back(i);
            }
        });
    }
    m.apps = tokens_.size();
    return m.of[app];
}

}  // namespace velkin
