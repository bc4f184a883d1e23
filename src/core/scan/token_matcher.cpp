#include "core/scan/token_matcher.h"

#include <algorithm>
#include <deque>

namespace velkin {

TokenMatcher::TokenMatcher(const std::vector<std::string>& tokens)
    : nodes_(1), sameEnd_(tokens.size(), -1)
{
    for (size_t t = 0; t < tokens.size(); ++t) {
        if (tokens[t].empty()) {
            continue;
        }
        int32_t node = 0;
        for (const char ch : tokens[t]) {
            const auto c = static_cast<unsigned char>(ch);
            int32_t at = child(node, c);
            if (at < 0) {
                at = static_cast<int32_t>(nodes_.size());
                auto& kids = nodes_[node].children;
                kids.insert(std::upper_bound(kids.begin(), kids.end(), std::pair{c, INT32_MIN},
                                             [](const auto& a, const auto& b) {
                                                 return a.first < b.first;
                                             }),
                            {c, at});
                nodes_.emplace_back();
            }
            node = at;
        }
        sameEnd_[t] = nodes_[node].token;
        nodes_[node].token = static_cast<int32_t>(t);
    }
    // Breadth first, so that a node's fail link is done before its children need it.
    std::deque<int32_t> queue;
    for (const auto& [c, kid] : nodes_[0].children) {
        nodes_[kid].report = nodes_[kid].token >= 0 ? kid : 0;
        queue.push_back(kid);
    }
    while (!queue.empty()) {
        const int32_t node = queue.front();
        queue.pop_front();
        for (const auto& [c, kid] : nodes_[node].children) {
            const int32_t fail = next(nodes_[node].fail, c);
            nodes_[kid].fail = fail;
            nodes_[kid].report = nodes_[kid].token >= 0 ? kid : nodes_[fail].report;
            queue.push_back(kid);
        }
    }
}

int32_t TokenMatcher::child(int32_t node, unsigned char c) const
{
    const auto& kids = nodes_[node].children;
    for (const auto& [k, at] : kids) {
        if (k == c) {
            return at;
        }
        if (k > c) {
            break;
        }
    }
    return -1;
}

int32_t TokenMatcher::next(int32_t state, unsigned char c) const
{
    for (;;) {
        if (const int32_t at = child(state, c); at >= 0) {
            return at;
        }
        if (state == 0) {
            return 0;
        }
        state = nodes_[state].fail;
    }
}

}  // namespace velkin
