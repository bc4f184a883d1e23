// Matching a folder's entries against the names of every app of a drop in one pass.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/scan/drop_tokens.h"
#include "core/scan/token_matcher.h"

namespace velkin {
namespace {

// Every token a text contains, as a plain search finds them, on tokens and texts of a small
// alphabet so that overlaps, repeats and tokens inside tokens abound.
TEST(TokenMatcherTest, FindsWhatAPlainSearchFinds)
{
    std::mt19937 random(7);
    const auto word = [&random](size_t most) {
        std::string s(std::uniform_int_distribution<size_t>(0, most)(random), ' ');
        for (char& c : s) {
            c = "ab.\xc3"[std::uniform_int_distribution<int>(0, 3)(random)];
        }
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> tokens;
        for (int i = std::uniform_int_distribution<int>(0, 12)(random); i > 0; --i) {
            tokens.push_back(word(5));
        }
        const TokenMatcher matcher(tokens);
        for (int k = 0; k < 20; ++k) {
            const std::string text = word(24);
            std::multiset<size_t> expected;
            for (size_t t = 0; t < tokens.size(); ++t) {
                for (size_t at = tokens[t].empty() ? std::string::npos : text.find(tokens[t]);
                     at != std::string::npos; at = text.find(tokens[t], at + 1)) {
                    expected.insert(t);
                }
            }
            std::multiset<size_t> got;
            matcher.each(text, [&got](size_t t) { got.insert(t); });
            ASSERT_EQ(got, expected) << "text " << text;
        }
    }
}

Listing listingOf(std::vector<std::string> keys)
{
    Listing l;
    l.names = keys;
    l.keys = std::move(keys);
    return l;
}

// Each app's candidates in a listing, whether the app came before the listing was matched or
// after; an entry that holds two of an app's tokens is its candidate once.
TEST(DropTokensTest, CandidatesPerApp)
{
    const Listing prefs = listingOf({"com.a.x.plist", "com.a.x-com.b.y", "com.b.y.plist",
                                     "notes", "com.a.x.com.a.x"});
    const Listing support = listingOf({"b app", "com.b.y"});
    DropTokens drop;
    EXPECT_EQ(drop.add(listingTokens({})), 0u);  // an app without an identity lists nothing
    EXPECT_EQ(drop.add({"com.a.x", "a app"}), 1u);
    EXPECT_EQ(drop.add({"com.b.y", "b app"}), 2u);
    EXPECT_TRUE(drop.candidates(prefs, 0).empty());
    EXPECT_EQ(drop.candidates(prefs, 1), (std::vector<uint32_t>{0, 1, 4}));
    EXPECT_EQ(drop.candidates(prefs, 2), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(drop.add({"notes"}), 3u);
    EXPECT_EQ(drop.candidates(prefs, 3), (std::vector<uint32_t>{3}));
    EXPECT_EQ(drop.candidates(prefs, 1), (std::vector<uint32_t>{0, 1, 4}));
    EXPECT_EQ(drop.candidates(support, 2), (std::vector<uint32_t>{0, 1}));
    EXPECT_TRUE(drop.candidates(support, 3).empty());
}

}  // namespace
}  // namespace velkin
