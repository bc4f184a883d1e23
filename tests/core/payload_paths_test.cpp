#include "core/receipts/payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace velkin {
namespace {

// Paths added in any order, over many blocks and with repeats, come out sorted and once each,
// every byte as added, and are found by what they are.
TEST(PayloadPathsTest, HoldsWhatWasAddedSortedOnceAcrossBlocks)
{
    std::vector<std::string> in;
    for (int i = 0; i < 30000; ++i) {
        in.push_back("/Library/Application Support/Big/" + std::to_string(i % 97) + "/" +
                     std::string(static_cast<size_t>(i % 300), 'x') + std::to_string(i));
    }
    in.push_back(std::string(5000, 'y'));  // longer than a block is made at first
    in.push_back("/Library/Application Support/Big");
    in.push_back("/Library/Application Support/Big!");
    const std::vector<std::string> repeats(in.begin(), in.begin() + 500);
    in.insert(in.end(), repeats.begin(), repeats.end());
    std::shuffle(in.begin(), in.end(), std::mt19937(7));

    PayloadPaths p;
    for (const std::string& s : in) {
        p.add(s);
    }
    p.seal();
    const std::set<std::string> want(in.begin(), in.end());
    ASSERT_EQ(p.size(), want.size());
    size_t i = 0;
    for (const std::string& s : want) {
        ASSERT_EQ(p[i], s) << i;
        EXPECT_EQ(p.lowerBound(s), i);
        ++i;
    }
    EXPECT_TRUE(p.contains("/Library/Application Support/Big"));
    EXPECT_FALSE(p.contains("/Library/Application Support"));
    EXPECT_EQ(p.lowerBound("/Library/Application Support/Big/"),
              static_cast<size_t>(std::distance(want.begin(), want.lower_bound("/Library/Application Support/Big/"))));
    EXPECT_EQ(p.lowerBound("~"), p.size());

    p.add(std::string(kMaxPayloadPath + 1, 'z'));  // no such path is built: left out
    EXPECT_EQ(p.addedCount(), want.size());
}

}  // namespace
}  // namespace velkin
