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
// every byte as added, and are found by what they are; whether or not they all begin alike.
class PayloadPathsTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PayloadPathsTest, HoldsWhatWasAddedSortedOnceAcrossBlocks)
{
    const std::string& lead = GetParam();
    std::vector<std::string> in;
    for (int i = 0; i < 30000; ++i) {
        in.push_back(lead + "/Library/Application Support/Big/" + std::to_string(i % 97) + "/" +
                     std::string(static_cast<size_t>(i % 300), 'x') + std::to_string(i));
    }
    in.push_back(lead + std::string(5000, 'y'));  // longer than a block is made at first
    in.push_back(lead + "/Library/Application Support/Big");
    in.push_back(lead + "/Library/Application Support/Big!");
    in.push_back(lead);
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
    const std::string big = lead + "/Library/Application Support/Big";
    EXPECT_TRUE(p.contains(big));
    EXPECT_FALSE(p.contains(lead + "/Library/Application Support"));
    EXPECT_EQ(p.lowerBound(big + "/"),
              static_cast<size_t>(std::distance(want.begin(), want.lower_bound(big + "/"))));
    EXPECT_EQ(p.lowerBound("~"), p.size());

    p.add(std::string(kMaxPayloadPath + 1, 'z'));  // no such path is built: left out
    EXPECT_EQ(p.addedCount(), want.size());
}

// None alike, and all under one long install folder (what a package on a mounted root gives).
INSTANTIATE_TEST_SUITE_P(Leads, PayloadPathsTest,
                         ::testing::Values(std::string(), std::string("/Volumes/Data/root")));

}  // namespace
}  // namespace velkin
