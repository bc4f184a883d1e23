#include <gtest/gtest.h>

#include "core/library/layout.h"

namespace velkin {
namespace {

TEST(LibraryLayoutTest, KindByWhereAnEntryLies)
{
    const struct {
        const char* rel;
        FindKind kind;
    } cases[] = {
        {"Preferences/com.x.plist", FindKind::Prefs},
        {"Preferences/ByHost/com.x.0123.plist", FindKind::Prefs},
        {"Application Support/X", FindKind::Support},
        {"Application Support/com.apple.sharedfilelist/"
         "com.apple.LSSharedFileList.ApplicationRecentDocuments/com.x.sfl2",
         FindKind::Other},
        {"Cookies/com.x.binarycookies", FindKind::Support},
        {"Group Containers/group.x", FindKind::Container},
        {"Caches/x", FindKind::Cache},
        {"caches/x", FindKind::Cache},  // as the Mac's volumes compare names
        {"Logs/x.log", FindKind::Log},
        {"PrivilegedHelperTools/com.x.helper", FindKind::Helper},
        {"Saved Application State/com.x.savedState", FindKind::Other},
        {"Screen Savers/X.saver", FindKind::Other},
        {"Application Support/X/Helper.app", FindKind::App},
        {"CachesX/y", FindKind::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kindOf(c.rel), c.kind) << c.rel;
    }
}

TEST(LibraryLayoutTest, SharedFoldersAreNeverAFind)
{
    for (const char* rel :
         {"", "Preferences", "Application Support", "Audio/Plug-Ins/HAL", "Preferences/ByHost",
          "preferences/byhost", "Preferences/SystemConfiguration", "Application Support/Apple",
          "Application Support/CrashReporter", "Logs/DiagnosticReports", "Caches/com.apple.Safari",
          "Keychains", "Mobile Documents", "CloudStorage"}) {
        EXPECT_TRUE(isSharedLibraryFolder(rel)) << rel;
    }
    for (const char* rel :
         {"Application Support/Google", "Caches/com.apple.Safari/x", "Caches/com.example.x",
          "Preferences/ByHost/com.x.plist", "Mobile Documents/iCloud~com~x"}) {
        EXPECT_FALSE(isSharedLibraryFolder(rel)) << rel;
    }
    EXPECT_FALSE(isStandardLibraryFolder("Preferences/ByHost"));
}

// The words are stored in the journal and printed by velkin-scan: they never change.
TEST(LibraryLayoutTest, WordsAsStored)
{
    const std::pair<FindKind, const char*> kinds[] = {
        {FindKind::App, "App"},         {FindKind::Prefs, "Prefs"},
        {FindKind::Support, "Support"}, {FindKind::Container, "Container"},
        {FindKind::Cache, "Cache"},     {FindKind::Log, "Log"},
        {FindKind::Helper, "Helper"},   {FindKind::Other, "Other"}};
    for (const auto& [k, word] : kinds) {
        EXPECT_STREQ(label(k), word);
    }
    EXPECT_STREQ(label(FindScope::Bundle), "");
    EXPECT_STREQ(label(FindScope::User), "User");
    EXPECT_STREQ(label(FindScope::System), "System");
    EXPECT_EQ(kindLabel("Mystery", "Elsewhere"), "Mystery (Elsewhere)");  // an older journal's
}

}  // namespace
}  // namespace velkin
