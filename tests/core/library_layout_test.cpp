/*
 * Pins down how paths in and around a Library folder are classified, by running tables of sample
 * paths through the functions of core/library/layout.h. The first two tests pass paths relative to
 * a Library folder, while the protection test passes absolute paths together with the root and
 * home folder they are judged against. The last test fixes the exact text of the labels. The tests
 * share no state and pass only literal strings, so the folders named need not exist.
 */
#include <gtest/gtest.h>

#include "core/library/layout.h"

namespace velkin {
namespace {

TEST(LibraryLayoutTest, KindByWhereAnEntryLies)
{
    // The rows fix which rule wins when several could apply. "Application Support/X/Helper.app" is
    // an App although its parent folder gives Support, and the .sfl2 row is Other although it also
    // lies under Application Support. "CachesX/y" is Other because a folder has to match by its
    // whole name, not by a prefix.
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
    // The empty path stands for the Library folder itself. The list mixes top-level folders with
    // deeper ones such as "Audio/Plug-Ins/HAL", and the lower-case "preferences/byhost" shows that
    // case is ignored here too.
    for (const char* rel :
         {"", "Preferences", "Application Support", "Audio/Plug-Ins/HAL", "Preferences/ByHost",
          "preferences/byhost", "Preferences/SystemConfiguration", "Application Support/Apple",
          "Application Support/CrashReporter", "Logs/DiagnosticReports", "Caches/com.apple.Safari",
          "Keychains", "Mobile Documents", "CloudStorage"}) {
        EXPECT_TRUE(isSharedLibraryFolder(rel)) << rel;
    }
    // Being shared does not pass down to the contents: "Caches/com.apple.Safari" is shared, yet
    // "Caches/com.apple.Safari/x" is not. An ordinary vendor's folder directly under a shared one
    // is not shared either.
    for (const char* rel :
         {"Application Support/Google", "Caches/com.apple.Safari/x", "Caches/com.example.x",
          "Preferences/ByHost/com.x.plist", "Mobile Documents/iCloud~com~x"}) {
        EXPECT_FALSE(isSharedLibraryFolder(rel)) << rel;
    }
    // The two predicates differ: "Preferences/ByHost" counts as shared in the list above but is
    // not a standard folder.
    EXPECT_FALSE(isStandardLibraryFolder("Preferences/ByHost"));
}

// What is never a find, whoever names it: a table of the hostile names installers' records
// have been seen to or could carry, on a case-sensitive and on a case-insensitive volume.
TEST(LibraryLayoutTest, ProtectedListHoldsTheUsersFoldersAndTheSystemsOwn)
{
    const ProtectedRoots exact{"/r", "/r/Users/ann", false, false};
    const ProtectedRoots folding{"/r", "/r/Users/ann", true, true};
    // Protection has different depths. For Documents and .config only the folder itself is
    // protected, so "Documents/Foo" is not, whereas .ssh and Keychains cover what lies below them.
    // An app's iCloud container is open to removal while a file in its Documents folder is
    // protected. The two columns differ only where a part of the path outside Library is written
    // in another case, as in "/r/USR/LOCAL/BIN".
    const struct {
        const char* path;
        bool onExact;    // protected where the volume compares bytes
        bool onFolding;  // protected where it ignores case, as the Mac's default does
    } cases[] = {
        {"/r/Users/ann", true, true},
        {"/r/Users/ann/Documents", true, true},
        {"/r/Users/ann/Desktop", true, true},
        {"/r/Users/ann/Downloads", true, true},
        {"/r/Users/ann/Pictures", true, true},
        {"/r/Users/ann/Music", true, true},
        {"/r/Users/ann/Movies", true, true},
        {"/r/Users/ann/Public", true, true},
        {"/r/Users/ann/Sites", true, true},
        {"/r/Users/ann/Applications", true, true},
        {"/r/Users/ann/Library", true, true},
        // Folded whatever the volume: leaving one more name alone costs nothing.
        {"/r/Users/ann/library", true, true},
        {"/r/USERS/ANN/Library", false, true},
        {"/r/Users/ann/.ssh", true, true},
        {"/r/Users/ann/.ssh/id_ed25519", true, true},
        {"/r/Users/ann/.gnupg/pubring.kbx", true, true},
        {"/r/Users/ann/.zshrc", true, true},
        {"/r/Users/ann/.config", true, true},
        {"/r/Users/ann/.foo", true, true},  // unless a cask names it exactly
        {"/r/Users/ann/.config/foo", false, false},
        {"/r/Users/ann/Documents/Foo", false, false},
        {"/r/Users/ann/Library/Mobile Documents", true, true},
        {"/r/Users/ann/Library/Mobile Documents/com~apple~CloudDocs/thesis.pages", true, true},
        {"/r/Users/ann/Library/Mobile Documents/com~apple~CloudDocs", true, true},
        {"/r/Users/ann/Library/Mobile Documents/iCloud~com~x~Pad/Documents/a", true, true},
        {"/r/Users/ann/Library/Mobile Documents/iCloud~com~x~Pad", false, false},
        {"/r/Users/ann/Library/CloudStorage/Dropbox", true, true},
        {"/r/Users/ann/Library/Keychains/login.keychain-db", true, true},
        {"/r/Users/ann/Library/Application Support", true, true},
        {"/r/Users/ann/Library/application support", true, true},
        {"/r/Users/ann/Library/Preferences/ByHost", true, true},
        {"/r/Users/ann/Library/Application Support/CrashReporter", true, true},
        {"/r/Users/ann/Library/Caches/com.apple.xpc", true, true},
        {"/r/Users/ann/Library/Application Support/Foo", false, false},
        {"/r", true, true},
        {"/r/Library/Preferences/SystemConfiguration", true, true},
        {"/r/Library/Application Support/Apple", true, true},
        {"/r/Library/Keychains/System.keychain", true, true},
        {"/r/System/Library/Extensions/x.kext", true, true},
        {"/r/Applications", true, true},
        {"/r/usr/local/bin", true, true},
        {"/r/usr/local/Caskroom", true, true},
        {"/r/USR/LOCAL/BIN", false, true},
        {"/r/opt/homebrew/Cellar", true, true},
        {"/r/private/etc/paths.d", true, true},
        {"/r/usr/local/bin/foo", false, false},
        {"/r/opt/homebrew/Caskroom/foo", false, false},
        {"/r/Library/Foo", false, false},
        {"/elsewhere/Documents", false, false},
    };
    // Each path is checked against both sets of roots, and EXPECT lets the loop go on after a
    // failure, so one run reports every wrong row by its path.
    for (const auto& c : cases) {
        EXPECT_EQ(isProtectedPath(exact, c.path), c.onExact) << c.path;
        EXPECT_EQ(isProtectedPath(folding, c.path), c.onFolding) << c.path;
    }
    // A cask may name the app's own dot entry exactly; never a shared one.
    EXPECT_FALSE(isProtectedPath(exact, "/r/Users/ann/.foo", true));
    // With the third argument true, ".foo" above loses its protection but these entries keep
    // theirs. ".ZSHRC" is still caught because these roots fold case.
    for (const char* shared : {"/r/Users/ann/.ssh", "/r/Users/ann/.zshrc", "/r/Users/ann/.config",
                               "/r/Users/ann/.ZSHRC"}) {
        EXPECT_TRUE(isProtectedPath(folding, shared, true)) << shared;
    }
    // Composed and decomposed names are one name where the volume ignores case.
    const ProtectedRoots umlaut{"/r", "/r/Users/J\u00fcrgen", false, true};
    // The home folder is spelled with the single character U+00FC and the path with "u" followed
    // by U+0308, so their bytes differ and a plain comparison would miss the match. Only the last
    // flag is set in these roots, which is enough for a path under the home folder.
    EXPECT_TRUE(isProtectedPath(umlaut, "/r/Users/Ju\u0308rgen/documents"));
}

// The words are stored in the journal and printed by velkin-scan: they never change.
TEST(LibraryLayoutTest, WordsAsStored)
{
    // Some words differ from their enumerator, such as Tool and "Command-line tool", so a label
    // can't be derived from the enumerator's name. A new kind needs a row here to have its word
    // pinned.
    const std::pair<FindKind, const char*> kinds[] = {
        {FindKind::App, "App"},         {FindKind::Prefs, "Prefs"},
        {FindKind::Support, "Support"}, {FindKind::Container, "Container"},
        {FindKind::Cache, "Cache"},     {FindKind::Log, "Log"},
        {FindKind::Helper, "Helper"},   {FindKind::Other, "Other"},
        {FindKind::Tool, "Command-line tool"}, {FindKind::Setting, "System setting"},
        {FindKind::Receipt, "Receipt"}, {FindKind::HomebrewRecord, "Homebrew record"}};
    for (const auto& [k, word] : kinds) {
        EXPECT_STREQ(label(k), word);
    }
    // The Bundle scope has an empty label, not a null one: EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(label(FindScope::Bundle), "");
    EXPECT_STREQ(label(FindScope::User), "User");
    EXPECT_STREQ(label(FindScope::System), "System");
    // kindLabel works on stored words, so a kind and scope it doesn't know are still shown, with
    // the scope in brackets.
    EXPECT_EQ(kindLabel("Mystery", "Elsewhere"), "Mystery (Elsewhere)");  // an older journal's
}

}  // namespace
}  // namespace velkin
