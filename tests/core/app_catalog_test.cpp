// The installed apps as a list: which bundles of a system made at test time are listed, where
// each came from, and when it was last opened by its preferences.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bom_writer.h"
#include "core/scan/app_catalog.h"
#include "core/settings/exclusions.h"
#include "scan_test_util.h"

namespace velkin::testing {
namespace {

using ::testing::UnorderedElementsAre;

// Each test lays out app bundles, links and receipts in a scratch folder that stands in for a
// whole system, then asks the catalog about it and compares the answer without regard to order.
// The bundles must exist before the call, because the options carry only paths and the disk is
// read when the catalog is asked. One test checks the bare bundle paths, and the others turn
// listed apps into short strings, so that a wrong name, version, source or time shows up as a
// mismatched row.
class AppCatalogTest : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it, and members are initialised in
    // declaration order.
    TempDir t;
    std::string root = t.path();
    std::string home = t / "Users/kim";
    std::string apps = t / "Applications";

    CatalogOptions options() const
    {
        CatalogOptions o;
        // The second app folder is written with a tilde to show that it is resolved against the
        // home given here, not the home of whoever runs the tests.
        o.roots = ScanRoots{home, t / "Library", {apps, "~/Applications"}};
        // Makes system-wide places such as /var/db/receipts and /opt/homebrew resolve inside the
        // scratch folder, so apps installed on the test machine don't leak into the results.
        o.roots.systemRoot = root;
        return o;
    }

    std::vector<std::string> listed(const CatalogOptions& o) const
    {
        std::vector<std::string> out;
        for (const std::string& p : catalogBundles(o).paths) {
            // Cuts the scratch folder and the slash after it, so root + "/Applications/Top.app"
            // becomes "Applications/Top.app". This relies on each path starting with root exactly
            // as it is spelled here.
            out.push_back(p.substr(root.size() + 1));
        }
        return out;
    }

    static void touch(const std::string& path, time_t when)
    {
        // Access and modification time get the same whole second. A failed assertion below leaves
        // only this helper, and the calling test carries on.
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
};

TEST_F(AppCatalogTest, ListsTheAppsOfEveryFolderAtAnyDepthButNotTheSystemsOrInsideBundles)
{
    makeApp(apps + "/Top.app", "Top", "com.top.Top");
    makeApp(apps + "/Utilities/Vendor/Deep.app", "Deep", "com.vendor.Deep");
    makeApp(apps + "/Top.app/Contents/Helpers/Helper.app", "Helper", "com.top.Helper");
    makeApp(apps + "/.hidden/Hidden.app", "Hidden", "com.hidden");
    makeApp(apps + "/Kit.framework/Kit.app", "Kit", "com.kit");
    makeApp(home + "/Applications/Mine.app", "Mine", "com.me.Mine");
    makeApp(root + "/System/Applications/Safari.app", "Safari", "com.apple.Safari");
    // Lies outside both app folders, so it can be found only through the link made below.
    makeApp(root + "/Elsewhere/Linked.app", "Linked", "com.linked");
    ASSERT_EQ(::symlink((root + "/System/Applications/Safari.app").c_str(),
                        (apps + "/Safari.app").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/Elsewhere/Linked.app").c_str(), (apps + "/Linked.app").c_str()),
              0);
    // The same bundle by a second link is one app.
    ASSERT_EQ(::symlink((apps + "/Top.app").c_str(), (home + "/Applications/Top.app").c_str()), 0);

    // A linked app is reported by its target's path, hence Elsewhere/Linked.app. That also lets
    // Top.app, reached directly and by a link, count once, and lets the link to Safari be
    // recognised as leading to a system app.
    EXPECT_THAT(listed(options()),
                UnorderedElementsAre("Applications/Top.app", "Applications/Utilities/Vendor/Deep.app",
                                     "Elsewhere/Linked.app", "Users/kim/Applications/Mine.app"));

    // A bound says where it was reached rather than listing less in silence.
    CatalogOptions shallow = options();
    // Deep.app sits two folders down, in Utilities/Vendor, which a limit of 2 is expected not to
    // reach.
    shallow.levels = 2;
    const CatalogBundles few = catalogBundles(shallow);
    EXPECT_THAT(few.boundReached, ::testing::HasSubstr("folders deeper than the list looks in"));
    EXPECT_EQ(std::count_if(few.paths.begin(), few.paths.end(),
                            [](const std::string& p) { return p.ends_with("/Deep.app"); }),
              0);
}

TEST_F(AppCatalogTest, SaysWhereEachAppCameFrom)
{
    // With both version strings present the short one is shown: 2.1, not 210. Brewed.app below has
    // only CFBundleVersion, so its 7 is used.
    makeApp(apps + "/Store.app", "Store", "com.store.Store",
            stringMember("CFBundleShortVersionString", "2.1") + stringMember("CFBundleVersion", "210"));
    writeFile(apps + "/Store.app/Contents/_MASReceipt/receipt", "x");
    // A receipt reached through a link inside the bundle proves nothing.
    makeApp(apps + "/Linked Receipt.app", "Linked Receipt", "com.linked.receipt");
    writeFile(root + "/elsewhere/receipt", "x");
    makeDirs(apps + "/Linked Receipt.app/Contents/_MASReceipt");
    ASSERT_EQ(::symlink((root + "/elsewhere/receipt").c_str(),
                        (apps + "/Linked Receipt.app/Contents/_MASReceipt/receipt").c_str()), 0);
    makeApp(apps + "/Brewed.app", "Brewed", "com.brew.Brewed", stringMember("CFBundleVersion", "7"));
    const std::string cask = root + "/opt/homebrew/Caskroom/brewed";
    makeDirs(cask + "/1.0");
    // The cask is tied to the app by the bundle name in its artifacts, and the token becomes the
    // source detail.
    writeFile(cask + "/.metadata/1.0/20240101000000.000/Casks/brewed.json",
              R"({"token": "brewed", "artifacts": [{"app": ["Brewed.app"]}]})");
    makeApp(apps + "/Packaged.app", "Packaged", "com.pkg.Packaged");
    writeFile(root + "/var/db/receipts/com.pkg.app.plist",
              xmlPlist(stringMember("PackageIdentifier", "com.pkg.app") +
                       stringMember("PackageVersion", "1.0") + stringMember("InstallPrefixPath", "/")));
    // The package is matched by what it installed: the prefix "/" joined to this entry leads into
    // Packaged.app. The package identifier differs from the app's own, so comparing identifiers
    // would not find it.
    writeFile(root + "/var/db/receipts/com.pkg.app.bom",
              test::writeBom({"Applications/Packaged.app/Contents/Info.plist"}, 2));
    makeApp(apps + "/Copied.app", "", "");

    std::vector<std::string> rows;
    for (const CatalogApp& app : listCatalog(options(), {})) {
        rows.push_back(app.name + "|" + app.version + "|" + app.identifier + "|" +
                       std::string(sourceLabel(app.source)) + "|" + app.sourceDetail);
    }
    EXPECT_THAT(rows, UnorderedElementsAre("Store|2.1|com.store.Store|App Store|",
                                           "Linked Receipt||com.linked.receipt|Other|",
                                           "Brewed|7|com.brew.Brewed|Homebrew cask|brewed",
                                           "Packaged||com.pkg.Packaged|Installer package|com.pkg.app",
                                           "Copied|||Other|"));
}

TEST_F(AppCatalogTest, LeavesOutWhatIsNeverListed)
{
    makeApp(apps + "/Kept.app", "Kept", "com.kept.Kept");
    makeApp(apps + "/Hidden App.app", "Hidden App", "com.hidden.App");
    makeApp(apps + "/Vendor/Hidden Item.app", "Hidden Item", "com.hidden.Item");
    CatalogOptions o = options();
    // The item is a folder, and the app inside it goes too. The app entry is in capitals while the
    // bundle says com.hidden.App, so the match must ignore case.
    o.roots.neverList = std::make_shared<const NeverList>(
        Exclusions{.items = {apps + "/Vendor"}, .apps = {"COM.HIDDEN.APP"}});
    std::vector<std::string> names;
    for (const CatalogApp& app : listCatalog(o, {})) {
        names.push_back(app.name);
    }
    EXPECT_THAT(names, UnorderedElementsAre("Kept"));
}

TEST_F(AppCatalogTest, AHostileBundleIsListedByItsFileNameWithoutReadingThrough)
{
    makeApp(apps + "/Real.app", "Real", "com.real", stringMember("CFBundleVersion", "1"));
    // An Info.plist that would block a reader, one far too large, and a Contents that is a link
    // to another app's.
    makeDirs(apps + "/Fifo.app/Contents");
    // Opening a FIFO for reading waits for a writer, and none ever comes, so a plain open would
    // hang the test.
    ASSERT_EQ(::mkfifo((apps + "/Fifo.app/Contents/Info.plist").c_str(), 0600), 0);
    makeDirs(apps + "/Huge.app/Contents");
    {
        const int fd = ::open((apps + "/Huge.app/Contents/Info.plist").c_str(),
                              O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // One byte over the limit, made by extending the file without writing any data.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxPlistBytes) + 1), 0);
        ::close(fd);
    }
    makeDirs(apps + "/Borrowed.app");
    ASSERT_EQ(::symlink((apps + "/Real.app/Contents").c_str(),
                        (apps + "/Borrowed.app/Contents").c_str()), 0);

    std::vector<std::string> rows;
    for (const CatalogApp& app : listCatalog(options(), {})) {
        rows.push_back(app.name + "|" + app.version + "|" + app.identifier);
    }
    // Without a usable Info.plist the name falls back to the bundle's file name without .app, and
    // version and identifier stay empty. Following the link in Borrowed.app would have shown 1 and
    // com.real.
    EXPECT_THAT(rows, UnorderedElementsAre("Real|1|com.real", "Fifo||", "Huge||", "Borrowed||"));
}

TEST_F(AppCatalogTest, LastOpenedIsTheNewestChangeOfTheAppsPreferences)
{
    const std::string prefs = home + "/Library/Preferences";
    const std::string containers = home + "/Library/Containers";
    makeApp(apps + "/Prefs.app", "Prefs", "com.a.Prefs");
    writeFile(prefs + "/com.a.Prefs.plist", "x");
    touch(prefs + "/com.a.Prefs.plist", 1'700'000'000);
    makeApp(apps + "/Boxed.app", "Boxed", "com.a.Boxed");
    writeFile(prefs + "/com.a.Boxed.plist", "x");
    touch(prefs + "/com.a.Boxed.plist", 1'600'000'000);
    const std::string inner = containers + "/com.a.Boxed/Data/Library/Preferences/com.a.Boxed.plist";
    writeFile(inner, "x");
    touch(inner, 1'710'000'000);
    // Stamped after the file inside is written, because creating entries in a folder renews its
    // time. The value lies between the two preference files' times, so 1710000000 can come only
    // from the inner file.
    touch(containers + "/com.a.Boxed", 1'650'000'000);
    // A link in the preferences' place proves nothing of the app.
    makeApp(apps + "/Linked.app", "Linked", "com.a.Linked");
    ASSERT_EQ(::symlink((prefs + "/com.a.Prefs.plist").c_str(),
                        (prefs + "/com.a.Linked.plist").c_str()), 0);
    makeApp(apps + "/Never.app", "Never", "com.a.Never");
    // Pasted into a path unchecked, this identifier would lead back to the preferences of
    // Prefs.app and borrow its 1700000000; the expected time is 0.
    makeApp(apps + "/Sly.app", "Sly", "../Preferences/com.a.Prefs");

    std::vector<std::string> got;
    for (const CatalogApp& app : listCatalog(options(), preferencesLastOpened(home))) {
        got.push_back(app.name + " " + std::to_string(app.lastOpened.time) +
                      (app.lastOpened.basis == LastOpened::Basis::Preferences ? " prefs" : ""));
    }
    EXPECT_THAT(got, UnorderedElementsAre("Prefs 1700000000 prefs", "Boxed 1710000000 prefs",
                                          "Linked 0", "Never 0", "Sly 0"));
    // One question for all the apps, in their order.
    int asked = 0;
    const auto once = [&](const std::vector<LastOpenedQuery>& q) {
        ++asked;
        // The reply holds one entry for each query. The count of calls must still be 1 at the end,
        // although five apps are listed.
        return std::vector<LastOpened>(q.size(), LastOpened{42, LastOpened::Basis::Used});
    };
    for (const CatalogApp& app : listCatalog(options(), once)) {
        EXPECT_EQ(app.lastOpened.time, 42);
    }
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace velkin::testing
