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

TEST(SortHitsTest, KindThenScopeThenPathBytes)
{
    std::vector<Hit> hits = {
        {"/u/Library/Caches/c", "Cache", "User"},
        {"/Library/Preferences/p", "Prefs", "System"},
        {"/u/Library/WebKit/abc", "Support", "User"},
        {"/u/Library/Preferences/p", "Prefs", "User"},
        {"/u/Library/Application Support/zed", "Support", "User"},
        {"/u/Library/Application Support/Zed", "Support", "User"},
        {"/u/Library/Application Support/\xc3\x9c", "Support", "User"},  // Ü: bytes above ASCII
        {"/Applications/A.app", "App", ""},
        {"/u/Library/Saved Application State/x.savedState", "Other", "User"},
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

TEST(SortHitsTest, UnknownWordsRankZeroAndEqualEntriesKeepOrder)
{
    std::vector<Hit> hits = {
        {"/b", "Prefs", "User"},
        {"/z", "Mystery", "Elsewhere"},  // ranks like "App" with a user scope
        {"/a", "App", "", 1},
        {"/a", "App", "", 2},
    };
    sortHits(hits);
    ASSERT_EQ(paths(hits), (std::vector<std::string>{"/a", "/a", "/z", "/b"}));
    EXPECT_EQ(hits[0].SizeBytes, 1);  // stable
    EXPECT_EQ(hits[1].SizeBytes, 2);
}

}  // namespace
}  // namespace velkin
