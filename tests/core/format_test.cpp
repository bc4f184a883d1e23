#include "core/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/temp_dir.h"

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

// The window's toolkit switches the process to the user's locale; our texts stay English. The
// German locale is built for the test, since machines often have none installed.
TEST(FormatBytesTest, IgnoresTheProcessLocale)
{
    testutil::TempDir t;
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + t.path() + "/de_DE.UTF-8' 2>&1";
    const int built = std::system(cmd.c_str());
    testutil::ScopedEnv locpath("LOCPATH", t.path());
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string restore = previous ? previous : "C";
    if (built != 0 || std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_FAIL() << "could not build and select a German locale (localedef, package locales)";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");  // the locale is in force
    EXPECT_EQ(formatBytes(1536), "1.5 KB");
    EXPECT_EQ(formatBytes(10239), "10.0 KB");
    EXPECT_EQ(formatBytes(1073741824), "1.0 GB");
    std::setlocale(LC_ALL, restore.c_str());
}

}  // namespace
}  // namespace velkin
