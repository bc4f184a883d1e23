#include <gtest/gtest.h>

#include "core/scan/hit.h"

namespace velkin {
namespace {

std::vector<std::string> paths(const std::vector<Hit>& hits)
{
    std::vector<std::string> out;
    for (const Hit& h : hits) {
        out.push_back(h.Path);
    }
    return out;
}

using K = FindKind;
using S = FindScope;

TEST(SortHitsTest, KindThenScopeThenPathBytes)
{
    std::vector<Hit> hits = {
        {"/u/Library/Caches/c", K::Cache, S::User},
        {"/Library/Preferences/p", K::Prefs, S::System},
        {"/u/Library/WebKit/abc", K::Support, S::User},
        {"/u/Library/Preferences/p", K::Prefs, S::User},
        {"/u/Library/Application Support/zed", K::Support, S::User},
        {"/u/Library/Application Support/Zed", K::Support, S::User},
        {"/u/Library/Application Support/\xc3\x9c", K::Support, S::User},  // Ü: bytes above ASCII
        {"/Applications/A.app", K::App, S::Bundle},
        {"/u/Library/Saved Application State/x.savedState", K::Other, S::User},
    };
    sortHits(hits);
    EXPECT_EQ(paths(hits), (std::vector<std::string>{
                               "/Applications/A.app",
                               "/u/Library/Preferences/p",
                               "/Library/Preferences/p",
                               "/u/Library/Application Support/Zed",
                               "/u/Library/Application Support/zed",
                               "/u/Library/Application Support/\xc3\x9c",
                               "/u/Library/WebKit/abc",
                               "/u/Library/Caches/c",
                               "/u/Library/Saved Application State/x.savedState",
                           }));
}

TEST(SortHitsTest, EqualEntriesKeepOrder)
{
    std::vector<Hit> hits = {
        {"/b", K::Prefs, S::User},
        {"/a", K::App, S::Bundle, 1},
        {"/a", K::App, S::Bundle, 2},
    };
    sortHits(hits);
    ASSERT_EQ(paths(hits), (std::vector<std::string>{"/a", "/a", "/b"}));
    EXPECT_EQ(hits[0].SizeBytes, 1);  // stable
    EXPECT_EQ(hits[1].SizeBytes, 2);
}

}  // namespace
}  // namespace velkin
