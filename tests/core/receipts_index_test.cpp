// The receipts index reads its receipts on a few threads: what it holds must be what one
// thread reading them in name order would hold, however the reads interleave.

#include "core/receipts/receipts_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bom_writer.h"
#include "scan_test_util.h"

namespace velkin::testing {
namespace {

// More receipts than one batch of reads, with receipts left out (no identifier, a broken bill
// of materials) among them: every package in name order with its own tops, with and without a
// cache, and the cache's second look gives the same.
TEST(ReceiptsIndexTest, ReceiptsReadAtOnceComeInNameOrderWithTheirOwnTops)
{
    testutil::TempDir t;
    std::vector<std::string> want;
    for (int i = 0; i < 700; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "com.v%03d.pkg", i);
        const std::string base = t / ("var/db/receipts/" + std::string(id));
        if (i % 7 == 3) {
            writeFile(base + ".plist", xmlPlist(stringMember("PackageVersion", "1")));
        } else {
            writeFile(base + ".plist", xmlPlist(stringMember("PackageIdentifier", id)));
        }
        if (i % 11 == 5) {
            writeFile(base + ".bom", "BOMStore but nothing else");
        } else {
            writeFile(base + ".bom", test::writeBom({"Library/Fonts/F" + std::to_string(i) + ".otf"}));
        }
        if (i % 7 != 3 && i % 11 != 5) {
            want.push_back(std::string(id) + " " + t.path() + "/Library/Fonts/F" +
                           std::to_string(i) + ".otf");
        }
    }
    const auto listed = [](ReceiptsIndex& index) {
        std::vector<std::string> out;
        for (const auto& p : index.packages()) {
            std::string line = p.receipt.packageId;
            for (const std::string& top : p.tops) {
                line += " " + top;
            }
            out.push_back(line);
        }
        return out;
    };
    const Places places{.root = t.path(), .home = t / "Users/kim"};
    ReceiptsIndex alone(places);
    EXPECT_EQ(listed(alone), want);
    ReceiptsCache cache(ReceiptsCache::Options{.settleNs = -1'000'000'000'000});
    for (int pass = 0; pass < 2; ++pass) {
        ReceiptsIndex cached(places, &cache);
        EXPECT_EQ(listed(cached), want) << pass;
    }
    EXPECT_EQ(cache.reads().receipts, 700u);
}

}  // namespace
}  // namespace velkin::testing
