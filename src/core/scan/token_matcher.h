#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

// Which of many tokens a text contains, in one pass over the text whatever their number
// (Aho–Corasick): a drop's names are matched against a folder's entries once, not once per app.
class TokenMatcher {
public:
    // Tokens may repeat; an empty one is never found.
    explicit TokenMatcher(const std::vector<std::string>& tokens);

    // Calls `found(i)` for each token `tokens[i]` that occurs in `text`, once per occurrence.
    template <class F>
    void each(std::string_view text, F&& found) const
    {
        int32_t state = 0;
        for (const char c : text) {
            state = next(state, static_cast<unsigned char>(c));
            for (int32_t s = nodes_[state].report; s > 0; s = nodes_[nodes_[s].fail].report) {
                for (int32_t t = nodes_[s].token; t >= 0; t = sameEnd_[t]) {
                    found(static_cast<size_t>(t));
                }
            }
        }
    }

private:
    struct Node {
        std::vector<std::pair<unsigned char, int32_t>> children;  // ascending bytes
        int32_t fail = 0;
        int32_t token = -1;   // a token that ends here; more through sameEnd_
        int32_t report = 0;   // this node or the nearest along the fail links where tokens end
    };

    int32_t child(int32_t node, unsigned char c) const;
    int32_t next(int32_t state, unsigned char c) const;

    std::vector<Node> nodes_;
    std::vector<int32_t> sameEnd_;  // per token, the next token equal to it, or -1
};

}  // namespace velkin
