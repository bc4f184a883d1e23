#include "core/format.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

TEST(FormatBytesTest, Table)
{
    struct Case {
        int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {10239, "10.0 KB"},  // under 10 KB: one decimal, rounded up
        {10240, "10 KB"},
        {10752, "10 KB"},  // 10.5, ties to even
        {11776, "12 KB"},  // 11.5, ties to even
        {1048575, "1024 KB"},
        {1048576, "1.0 MB"},
        {1073741824, "1.0 GB"},
        {1099511627776, "1024 GB"},  // no unit above GB
        {-1, "-1 B"},
        {INT64_MIN, "-9223372036854775808 B"},
        {INT64_MAX, "8589934592 GB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;
    }
}

}  // namespace
}  // namespace velkin
