// What installers say they put there: package receipts written at test time (a bill of
// materials per package) and a Caskroom made at test time, scanned as a system at a root of
// the test's own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bom_writer.h"
#include "common/run_tool.h"
#include "core/fs/paths.h"
#include "core/receipts/bundle_receipts.h"
#include "core/receipts/cask.h"
#include "core/receipts/install_records.h"
#include "core/receipts/receipt.h"
#include "core/scan/scanner.h"
#include "scan_test_util.h"

namespace velkin::testing {
namespace {

using ::testing::ElementsAre;

class InstallerRecordsTest : public ScanFixture {
protected:
    std::string root = t.path();

    InstallerRecordsTest() { apps = t / "Applications"; }

    ScanRoots systemRoots() const
    {
        ScanRoots r{home, t / "Library", {apps}};
        r.systemRoot = root;
        return r;
    }

    std::vector<Hit> scanSystem(const std::string& app)
    {
        auto hits = Scanner(systemRoots(), kAll).scan(app);
        EXPECT_TRUE(hits.has_value()) << (hits ? "" : hits.error().message());
        return hits.value_or(std::vector<Hit>{});
    }

    // A receipt and its bill of materials in `dir` (relative to the root). Unless given, each
    // receipt's install date is a day after the last one's: receipts of one session say so.
    // The bill of materials records each path as it is on disk now (mode, size, link), as
    // the installer left it.
    void receipt(const std::string& id, const std::vector<std::string>& paths,
                 const std::string& prefix = "/", const std::string& dir = "var/db/receipts",
                 const std::string& fileName = "", std::string date = "",
                 const std::string& process = "installer")
    {
        if (date.empty()) {
            date = utcDate(1'577'880'000 + 86'400 * int64_t{receipts_++});
        }
        writeFile(t / (dir + "/" + id + ".plist"),
                  xmlPlist(stringMember("PackageIdentifier", id) +
                           (fileName.empty() ? "" : stringMember("PackageFileName", fileName)) +
                           stringMember("PackageVersion", "1.0") +
                           stringMember("InstallPrefixPath", prefix) +
                           stringMember("InstallProcessName", process) +
                           "<key>InstallDate</key><date>" + date + "</date>\n"));
        const std::string base = cleanPath(joinPath(root, prefix));
        writeFile(t / (dir + "/" + id + ".bom"),
                  test::writeBom(paths, 2, [&](const std::string& rel, test::BomRecord& r) {
                      struct stat st {};
                      const std::string onDisk = joinPath(base, rel);
                      if (::lstat(onDisk.c_str(), &st) != 0) {
                          return;
                      }
                      r.mode = static_cast<uint16_t>(st.st_mode);
                      r.size = S_ISREG(st.st_mode) ? static_cast<uint32_t>(st.st_size) : 0;
                      if (S_ISLNK(st.st_mode)) {
                          r.type = 3;
                          char buf[4096];
                          const ssize_t n = ::readlink(onDisk.c_str(), buf, sizeof buf);
                          r.link.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
                      }
                  }));
    }

    // "2024-05-01T12:00:00Z", as receipts write their dates.
    static std::string utcDate(int64_t unixSeconds)
    {
        const auto at = static_cast<std::time_t>(unixSeconds);
        std::tm tm{};
        ::gmtime_r(&at, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return buf;
    }

    int receipts_ = 0;

    void files(const std::vector<std::string>& rel)
    {
        for (const std::string& r : rel) {
            if (r.ends_with("/")) {
                makeDirs(t / r);
            } else {
                writeSized(t / r, 3);
            }
        }
    }
};

TEST_F(InstallerRecordsTest, ListsWhatThePackageAloneInstalledCollapsedToItsHighestFolder)
{
    makeApp(apps + "/zoom.us.app", "zoom.us", "us.zoom.xos");
    files({"Library/LaunchDaemons/us.zoom.ZoomDaemon.plist",
           "Library/PrivilegedHelperTools/us.zoom.ZoomDaemon",
           "Library/Internet Plug-Ins/ZoomUsPlugIn.plugin/Contents/Info.plist",
           "Library/Audio/Plug-Ins/HAL/ZoomAudioDevice.driver/Contents/Info.plist",
           "Library/Application Support/Vendor/shared.dat",
           "Library/Application Support/Vendor/ZoomOnly/x",
           "Library/Application Support/Vendor/ZoomOnly/made-later", "usr/local/bin/zoomctl",
           "usr/local/bin/other-tool"});
    receipt("us.zoom.pkg.videomeeting",
            {"Applications/zoom.us.app/Contents/Info.plist",
             "Library/LaunchDaemons/us.zoom.ZoomDaemon.plist",
             "Library/PrivilegedHelperTools/us.zoom.ZoomDaemon",
             "Library/Internet Plug-Ins/ZoomUsPlugIn.plugin/Contents/Info.plist",
             "Library/Audio/Plug-Ins/HAL/ZoomAudioDevice.driver/Contents/Info.plist",
             "Library/Application Support/Vendor/shared.dat",
             "Library/Application Support/Vendor/ZoomOnly/x",
             "Library/Application Support/Gone/x", "usr/local/bin/zoomctl",
             // A package that names receipts, its own among them, still never has them moved.
             "var/db/receipts/us.zoom.pkg.videomeeting.plist", "Library/Receipts/old.pkg"});
    files({"Library/Receipts/old.pkg"});
    // Shares the vendor's folder and one file in it; installs a tool beside ours.
    receipt("com.vendor.common", {"Library/Application Support/Vendor/shared.dat",
                                  "Library/Application Support/Vendor/Common/y",
                                  "usr/local/bin/other-tool"});

    const auto hits = scanSystem(apps + "/zoom.us.app");
    EXPECT_THAT(rows(hits),
                ElementsAre("App  Applications/zoom.us.app",
                            "Support System Library/Application Support/Vendor/ZoomOnly/x",
                            "Helper System Library/LaunchDaemons/us.zoom.ZoomDaemon.plist",
                            "Helper System Library/PrivilegedHelperTools/us.zoom.ZoomDaemon",
                            "Command-line tool System usr/local/bin/zoomctl",
                            "Other System Library/Audio/Plug-Ins/HAL/ZoomAudioDevice.driver",
                            "Other System Library/Internet Plug-Ins/ZoomUsPlugIn.plugin",
                            // The receipts go too, so that macOS forgets the package.
                            "Receipt System var/db/receipts/us.zoom.pkg.videomeeting.bom",
                            "Receipt System var/db/receipts/us.zoom.pkg.videomeeting.plist"));
    EXPECT_EQ(reasons(hits)[1], "Library/Application Support/Vendor/ZoomOnly/x: installed by the "
                                "package us.zoom.pkg.videomeeting");
    EXPECT_EQ(Scanner(systemRoots(), kAll).origin(apps + "/zoom.us.app").text(),
              "installed by the package us.zoom.pkg.videomeeting");
}

// An installer's archive of several packages: each receipt names the archive's file. Its
// packages are found together, each saying why; another vendor's archive of the same file name
// and the vendor's package from another archive are not linked.
TEST_F(InstallerRecordsTest, LinksThePackagesOfOneInstall)
{
    makeApp(apps + "/GPG Keychain.app", "GPG Keychain", "org.gpgtools.gpgkeychain");
    files({"Library/Mail/Bundles/GPGMail.mailbundle/Contents/Info.plist",
           "usr/local/MacGPG2/bin/gpg2", "Library/Frameworks/Libmacgpg.framework/Libmacgpg",
           "Library/Other/x", "Library/Old/y"});
    const std::string suite = "GPG_Suite-2023.3.pkg";
    const std::string r = "var/db/receipts";
    receipt("org.gpgtools.gpgkeychain", {"Applications/GPG Keychain.app/Contents/Info.plist"},
            "/", r, suite);
    receipt("org.gpgtools.gpgmail", {"Library/Mail/Bundles/GPGMail.mailbundle/Contents/Info.plist"},
            "/", r, suite);
    receipt("org.gpgtools.macgpg2", {"usr/local/MacGPG2/bin/gpg2"}, "/", r, suite);
    receipt("org.gpgtools.libmacgpg", {"Library/Frameworks/Libmacgpg.framework/Libmacgpg"}, "/",
            r, suite);
    receipt("com.other.tool", {"Library/Other/x"}, "/", r, suite);
    receipt("org.gpgtools.old", {"Library/Old/y"}, "/", r, "GPGTools-2012.pkg");

    const auto hits = scanSystem(apps + "/GPG Keychain.app");
    std::vector<std::string> paths;
    for (const Hit& h : hits) {
        if (h.Kind != FindKind::Receipt) {
            paths.push_back(h.Path.substr(root.size() + 1) + (h.Selected ? "" : " [ ]"));
        }
    }
    EXPECT_THAT(paths, ::testing::UnorderedElementsAre(
                           "Applications/GPG Keychain.app",
                           "Library/Mail/Bundles/GPGMail.mailbundle",
                           "Library/Frameworks/Libmacgpg.framework", "usr/local/MacGPG2/bin"));
    for (const Hit& h : hits) {
        if (h.Path.ends_with("GPGMail.mailbundle")) {
            EXPECT_THAT(h.Reason, ::testing::HasSubstr(
                                      "installed by the package org.gpgtools.gpgmail, of the same "
                                      "install as org.gpgtools.gpgkeychain (" + suite + ")"));
        }
    }
    size_t receipts = 0;
    for (const Hit& h : hits) {
        receipts += h.Kind == FindKind::Receipt;
    }
    EXPECT_EQ(receipts, 8u);  // a .plist and a .bom for each of the four packages
}

// The packages of one installer run carry install dates seconds to minutes apart, each its own
// component file name: they are found together, each saying so, a later one through the one
// before it. Another vendor's package installed in the same minute, the vendor's package of
// another day and one the App Store's process installed meanwhile are not.
TEST_F(InstallerRecordsTest, LinksThePackagesOfOneInstallerSessionAndNoOtherVendorsOfTheSameMinute)
{
    makeApp(apps + "/GPG Keychain.app", "GPG Keychain", "org.gpgtools.gpgkeychain");
    struct Package {
        const char* id;
        const char* payload;
        const char* installed;
        const char* process;
        const char* found;  // what is listed of it, or nullptr: not linked
        const char* why;
    };
    const Package table[] = {
        {"org.gpgtools.gpgkeychain", "Applications/GPG Keychain.app/Contents/Info.plist",
         "2024-05-01T12:00:00Z", "Installer", "Applications/GPG Keychain.app", nullptr},
        {"org.gpgtools.gpgmail", "Library/Mail/Bundles/GPGMail.mailbundle/Contents/Info.plist",
         "2024-05-01T12:00:40Z", "Installer", "Library/Mail/Bundles/GPGMail.mailbundle",
         "installed with org.gpgtools.gpgkeychain in one installer session (2024-05-01 12:00:40 "
         "UTC)"},
        {"org.gpgtools.macgpg2", "usr/local/MacGPG2/bin/gpg2", "2024-05-01T12:04:30Z", "Installer",
         "usr/local/MacGPG2/bin", "installed with org.gpgtools.gpgkeychain"},
        // More than the window after the first, within it of the one before.
        {"org.gpgtools.gpgpreferences",
         "Library/PreferencePanes/GPGPreferences.prefPane/Contents/Info.plist",
         "2024-05-01T12:08:00Z", "Installer", "Library/PreferencePanes/GPGPreferences.prefPane",
         "installed with org.gpgtools.macgpg2 in one installer session"},
        {"com.other.framework", "Library/Frameworks/Other.framework/Other", "2024-05-01T12:00:10Z",
         "Installer", nullptr, nullptr},
        {"org.gpgtools.old", "Library/Old/y", "2024-04-02T09:00:00Z", "Installer", nullptr,
         nullptr},
        {"org.gpgtools.store", "Library/Fonts/Store.ttf", "2024-05-01T12:01:00Z", "storedownloadd",
         nullptr, nullptr},
    };
    std::vector<std::string> expected;
    for (const Package& p : table) {
        files({p.payload});
        receipt(p.id, {p.payload}, "/", "var/db/receipts", std::string(p.id) + ".pkg", p.installed,
                p.process);
        if (p.found) {
            expected.push_back(p.found);
        }
    }
    const auto hits = scanSystem(apps + "/GPG Keychain.app");
    std::vector<std::string> paths;
    for (const Hit& h : hits) {
        if (h.Kind != FindKind::Receipt) {
            paths.push_back(relative(h.Path) + (h.Selected ? "" : " [ ]"));
        }
        for (const Package& p : table) {
            if (p.why && relative(h.Path) == p.found) {
                EXPECT_THAT(h.Reason, ::testing::HasSubstr(p.why));
            }
        }
    }
    EXPECT_THAT(paths, ::testing::UnorderedElementsAreArray(expected));
}

// A package of the app's product installed another day links when its payload meets the
// app's at the product's folder, never at the vendor's folder that all its products share; a
// package the app's own bundle names (its uninstall script, its Info.plist) links, whatever its
// vendor, but never one of Apple's.
TEST_F(InstallerRecordsTest, LinksThePackagesOfTheAppsProductAndThoseItsBundleNames)
{
    makeApp(apps + "/Studio.app", "Studio", "com.acme.Studio",
            stringMember("AcmeHelperPackage", "com.vendorx.helper.pkg"));
    writeFile(apps + "/Studio.app/Contents/Resources/uninstall.sh",
              "#!/bin/sh\npkgutil --forget com.acme.driver.pkg\n"
              "pkgutil --forget com.apple.pkg.Core # never ours\n");
    // Files that name packages too but are never read: a FIFO (it would block), a link to an
    // endless device, one beyond the size read.
    const std::string resources = apps + "/Studio.app/Contents/Resources/";
    ASSERT_EQ(::mkfifo((resources + "uninstall-pipe.sh").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (resources + "packages.txt").c_str()), 0);
    // Scripts of the app's own support folder count as well.
    writeFile(apps + "/Studio.app/Contents/SharedSupport/remove.command",
              "sudo pkgutil --forget com.acme.audio.pkg\n");
    writeFile(resources + "big-uninstall.sh",
              "pkgutil --forget com.acme.big.pkg\n" + std::string(kMaxNamingFileBytes, '#'));
    const std::string support = "Library/Application Support/";
    files({support + "Canvas/base.dat", support + "Acme/studio.plist", support + "Canvas/Content/x",
           support + "Acme/paint.plist", support + "Canvas/Plugins/p",
           "Library/Extensions/AcmeDriver.kext/Contents/Info.plist",
           "Library/LaunchDaemons/com.vendorx.helper.plist", "usr/local/bin/apple-tool"});
    receipt("com.acme.studio", {"Applications/Studio.app/Contents/Info.plist",
                                support + "Canvas/base.dat", support + "Acme/studio.plist"});
    receipt("com.acme.studio.content", {support + "Canvas/Content/x"});
    receipt("com.acme.paint", {support + "Acme/paint.plist"});
    receipt("com.thirdparty.plugin", {support + "Canvas/Plugins/p"});
    receipt("com.acme.driver.pkg", {"Library/Extensions/AcmeDriver.kext/Contents/Info.plist"});
    receipt("com.vendorx.helper.pkg", {"Library/LaunchDaemons/com.vendorx.helper.plist"});
    receipt("com.apple.pkg.Core", {"usr/local/bin/apple-tool"});
    files({"Library/Extensions/AcmeBig.kext/Contents/Info.plist",
           "Library/Audio/Plug-Ins/HAL/AcmeAudio.driver/Contents/Info.plist"});
    receipt("com.acme.audio.pkg",
            {"Library/Audio/Plug-Ins/HAL/AcmeAudio.driver/Contents/Info.plist"});
    receipt("com.acme.big.pkg", {"Library/Extensions/AcmeBig.kext/Contents/Info.plist"});

    const auto hits = scanSystem(apps + "/Studio.app");
    std::vector<std::string> got;
    for (const Hit& h : hits) {
        if (h.Kind != FindKind::Receipt) {
            got.push_back(relative(h.Path) + ": " + h.Reason);
        }
    }
    const std::string sup = root + "/" + support;
    EXPECT_THAT(got, ::testing::UnorderedElementsAre(
                         ::testing::StartsWith("Applications/Studio.app: "),
                         ::testing::StartsWith(support + "Acme/studio.plist: installed by the "
                                                         "package com.acme.studio"),
                         ::testing::StartsWith(support + "Canvas/base.dat: installed by the "
                                                         "package com.acme.studio"),
                         support +
                             "Canvas/Content: installed by the package "
                             "com.acme.studio.content, of the same product as "
                             "com.acme.studio: both install " +
                             sup + "Canvas",
                         "Library/Extensions/AcmeDriver.kext: installed by the package "
                         "com.acme.driver.pkg, named by the app's bundle "
                         "(Contents/Resources/uninstall.sh)",
                         "Library/LaunchDaemons/com.vendorx.helper.plist: installed by the "
                         "package com.vendorx.helper.pkg, named by the app's bundle "
                         "(Contents/Info.plist)",
                         "Library/Audio/Plug-Ins/HAL/AcmeAudio.driver: installed by the package "
                         "com.acme.audio.pkg, named by the app's bundle "
                         "(Contents/SharedSupport/remove.command)"));
}

// Every place a package writes is listed with its kind. Outside the Libraries what it put
// there starts ticked only while it is still what it installed (a link into the app, a file of
// the size and mode listed) and no other package lists it; a font only when no other package
// names it; another app in /Applications is a row of its own.
TEST_F(InstallerRecordsTest, ListsEveryPlaceAPackageWritesAndTicksSystemPlacesOnlyAsInstalled)
{
    makeApp(apps + "/Suite.app", "Suite", "org.example.suite");
    writeSized(apps + "/Suite.app/Contents/MacOS/suite", 8);
    const std::string tool = apps + "/Suite.app/Contents/MacOS/suite";
    enum Setup {
        File,
        LinkIntoApp,
        RelativeLink,
        LinkReplacedByFile,
        Grown,
        ModeChanged,
        Retargeted,
        RepointedIntoApp,
        RepointedIntoPayload,
        AlsoOthers
    };
    struct Place {
        std::string path;  // as the package lists it
        Setup setup;
        std::string row;  // what is listed, or empty: nothing
    };
    const Place table[] = {
        {"Library/Audio/Plug-Ins/HAL/Suite.driver/Contents/Info.plist", File,
         "Other System Library/Audio/Plug-Ins/HAL/Suite.driver"},
        {"Library/Internet Plug-Ins/Suite.plugin/Contents/Info.plist", File,
         "Other System Library/Internet Plug-Ins/Suite.plugin"},
        {"Library/Mail/Bundles/Suite.mailbundle/Contents/Info.plist", File,
         "Other System Library/Mail/Bundles/Suite.mailbundle"},
        {"Library/Security/SecurityAgentPlugins/Suite.bundle/Contents/Info.plist", File,
         "Other System Library/Security/SecurityAgentPlugins/Suite.bundle"},
        {"Library/QuickLook/Suite.qlgenerator/Contents/Info.plist", File,
         "Other System Library/QuickLook/Suite.qlgenerator"},
        {"Library/Spotlight/Suite.mdimporter/Contents/Info.plist", File,
         "Other System Library/Spotlight/Suite.mdimporter"},
        {"Library/Frameworks/Suite.framework/Suite", File,
         "Other System Library/Frameworks/Suite.framework"},
        {"Library/Filesystems/suitefs.fs/Contents/Info.plist", File,
         "Other System Library/Filesystems/suitefs.fs"},
        {"Library/Extensions/Suite.kext/Contents/Info.plist", File,
         "Other System Library/Extensions/Suite.kext"},
        {"Library/Screen Savers/Suite.saver/Contents/Info.plist", File,
         "Other System Library/Screen Savers/Suite.saver"},
        {"Library/PreferencePanes/Suite.prefPane/Contents/Info.plist", File,
         "Other System Library/PreferencePanes/Suite.prefPane"},
        // An input method is an app, but the package's part.
        {"Library/Input Methods/SuiteInput.app/Contents/Info.plist", File,
         "App System Library/Input Methods/SuiteInput.app"},
        {"Library/Fonts/SuiteSans.ttf", File, "Other System Library/Fonts/SuiteSans.ttf"},
        {"Library/Fonts/Shared.ttf", AlsoOthers, ""},
        {"Applications/Suite Helper.app/Contents/Info.plist", File,
         "App System Applications/Suite Helper.app [ ]"},
        {"usr/local/bin/suite", LinkIntoApp, "Command-line tool System usr/local/bin/suite"},
        {"usr/local/bin/suite-rel", RelativeLink,
         "Command-line tool System usr/local/bin/suite-rel"},
        {"usr/local/bin/suitectl", File, "Command-line tool System usr/local/bin/suitectl"},
        // Not where the package made it lead, but into the app: the app's all the same.
        {"usr/local/bin/suite-updated", RepointedIntoApp,
         "Command-line tool System usr/local/bin/suite-updated"},
        // Into what the package installed beside it.
        {"usr/local/bin/suite-lib", RepointedIntoPayload,
         "Command-line tool System usr/local/bin/suite-lib"},
        {"usr/local/bin/suite-replaced", LinkReplacedByFile,
         "Command-line tool System usr/local/bin/suite-replaced [ ]"},
        {"usr/local/bin/suite-grown", Grown,
         "Command-line tool System usr/local/bin/suite-grown [ ]"},
        {"usr/local/bin/suite-mode", ModeChanged,
         "Command-line tool System usr/local/bin/suite-mode [ ]"},
        {"usr/local/bin/suite-moved", Retargeted,
         "Command-line tool System usr/local/bin/suite-moved [ ]"},
        {"usr/local/bin/both", AlsoOthers, "Command-line tool System usr/local/bin/both [ ]"},
        {"private/etc/paths.d/Suite", File, "System setting System private/etc/paths.d/Suite"},
        {"private/etc/manpaths.d/Suite", File,
         "System setting System private/etc/manpaths.d/Suite"},
        {"private/etc/newsyslog.d/suite.conf", File,
         "System setting System private/etc/newsyslog.d/suite.conf"},
        {"opt/suite/lib/libsuite.dylib", File, "Other System opt/suite/lib"},
        // A folder that stands for its content is as installed only when all of that is.
        {"opt/suite/share/suite.dat", Grown, "Other System opt/suite/share [ ]"},
    };
    std::vector<std::string> payload = {"Applications/Suite.app/Contents/Info.plist"};
    std::vector<std::string> others;
    std::vector<std::string> expected = {"App  Applications/Suite.app"};
    for (const Place& p : table) {
        const std::string at = t / p.path;
        if (p.setup == LinkIntoApp || p.setup == LinkReplacedByFile || p.setup == Retargeted) {
            makeDirs(parentDir(at));
            ASSERT_EQ(::symlink(tool.c_str(), at.c_str()), 0);
        } else if (p.setup == RepointedIntoApp || p.setup == RepointedIntoPayload) {
            makeDirs(parentDir(at));
            ASSERT_EQ(::symlink("/usr/bin/true", at.c_str()), 0);
        } else if (p.setup == RelativeLink) {
            makeDirs(parentDir(at));
            ASSERT_EQ(::symlink("../../../Applications/Suite.app/Contents/MacOS/suite", at.c_str()),
                      0);
        } else {
            writeSized(at, 3);
            ::chmod(at.c_str(), 0755);
        }
        payload.push_back(p.path);
        if (p.setup == AlsoOthers) {
            others.push_back(p.path);
        }
        if (!p.row.empty()) {
            expected.push_back(p.row);
        }
    }
    receipt("org.example.suite.pkg", payload);
    receipt("org.other.pkg", others);
    // What was changed since the install.
    for (const Place& p : table) {
        const std::string at = t / p.path;
        if (p.setup == LinkReplacedByFile || p.setup == Retargeted || p.setup == RepointedIntoApp ||
            p.setup == RepointedIntoPayload) {
            ::unlink(at.c_str());
        }
        if (p.setup == RepointedIntoApp) {
            ASSERT_EQ(::symlink(tool.c_str(), at.c_str()), 0);
        } else if (p.setup == RepointedIntoPayload) {
            ASSERT_EQ(::symlink("../../../opt/suite/lib/libsuite.dylib", at.c_str()), 0);
        }
        if (p.setup == LinkReplacedByFile || p.setup == Grown) {
            writeSized(at, 40);
        } else if (p.setup == ModeChanged) {
            ::chmod(at.c_str(), 0777);
        } else if (p.setup == Retargeted) {
            ASSERT_EQ(::symlink("/usr/bin/true", at.c_str()), 0);
        }
    }
    std::vector<std::string> got;
    for (const std::string& r : rows(scanSystem(apps + "/Suite.app"))) {
        if (!r.starts_with("Receipt ")) {
            got.push_back(r);
        }
    }
    EXPECT_THAT(got, ::testing::UnorderedElementsAreArray(expected));
    for (const std::string& r : reasons(scanSystem(apps + "/Suite.app"))) {
        if (r.starts_with("usr/local/bin/suite-moved")) {
            EXPECT_THAT(r, ::testing::HasSubstr("a link that now leads to /usr/bin/true"));
        }
        if (r.starts_with("usr/local/bin/both")) {
            EXPECT_THAT(r, ::testing::HasSubstr("also installed by the package org.other.pkg"));
        }
    }
}

// Office's apps come from one archive with the licensing and updater packages: while another
// app of that install is there, what they share starts unticked.
TEST_F(InstallerRecordsTest, WhatOneInstallsAppsShareStartsUntickedWhileAnotherIsThere)
{
    makeApp(apps + "/Microsoft Word.app", "Microsoft Word", "com.microsoft.Word");
    makeApp(apps + "/Microsoft Excel.app", "Microsoft Excel", "com.microsoft.Excel");
    files({"Library/PrivilegedHelperTools/com.microsoft.autoupdate.helper"});
    const std::string office = "Microsoft_365_and_Office_16.80_Installer.pkg";
    const std::string r = "var/db/receipts";
    receipt("com.microsoft.package.Microsoft_Word.app",
            {"Applications/Microsoft Word.app/Contents/Info.plist"}, "/", r, office);
    receipt("com.microsoft.package.Microsoft_Excel.app",
            {"Applications/Microsoft Excel.app/Contents/Info.plist"}, "/", r, office);
    receipt("com.microsoft.package.Microsoft_AutoUpdate.app",
            {"Library/PrivilegedHelperTools/com.microsoft.autoupdate.helper"}, "/", r, office);

    const auto hits = scanSystem(apps + "/Microsoft Word.app");
    bool sawHelper = false;
    for (const Hit& h : hits) {
        if (h.Path.ends_with("com.microsoft.autoupdate.helper")) {
            sawHelper = true;
            EXPECT_FALSE(h.Selected);
            EXPECT_THAT(h.Reason, ::testing::HasSubstr("shared with " + apps +
                                                       "/Microsoft Excel.app of the same install"));
        }
        // Another app of the install is a row of its own, never ticked with Word's.
        if (h.Path.ends_with("Microsoft Excel.app")) {
            EXPECT_FALSE(h.Selected);
        }
    }
    EXPECT_TRUE(sawHelper);
}

// Excel installed apart from Word: the updater Word's installer session brought is named by
// Excel's install too (its package installs into the updater's folder), so it starts unticked
// while Excel is there; what Word's install alone brought does not.
TEST_F(InstallerRecordsTest, APackageAnotherAppsInstallNamesStartsUntickedWhileThatAppIsThere)
{
    makeApp(apps + "/Microsoft Word.app", "Microsoft Word", "com.microsoft.Word");
    makeApp(apps + "/Microsoft Excel.app", "Microsoft Excel", "com.microsoft.Excel");
    const std::string mau = "Library/Application Support/Microsoft/MAU2.0/";
    files({mau + "Microsoft AutoUpdate.app/Contents/Info.plist", mau + "excel.channel",
           "Library/Fonts/WordOnly.ttf"});
    const std::string r = "var/db/receipts";
    receipt("com.microsoft.package.Microsoft_Word.app",
            {"Applications/Microsoft Word.app/Contents/Info.plist"}, "/", r, "Word.pkg",
            "2024-05-01T12:00:00Z");
    receipt("com.microsoft.package.Microsoft_AutoUpdate.app",
            {mau + "Microsoft AutoUpdate.app/Contents/Info.plist"}, "/", r, "MAU.pkg",
            "2024-05-01T12:01:00Z");
    receipt("com.microsoft.package.Word_fonts", {"Library/Fonts/WordOnly.ttf"}, "/", r, "Fonts.pkg",
            "2024-05-01T12:02:00Z");
    receipt("com.microsoft.package.Microsoft_Excel.app",
            {"Applications/Microsoft Excel.app/Contents/Info.plist", mau + "excel.channel"}, "/", r,
            "Excel.pkg", "2024-06-20T08:00:00Z");

    std::map<std::string, std::string> got;
    for (const Hit& h : scanSystem(apps + "/Microsoft Word.app")) {
        if (h.Kind != FindKind::Receipt) {
            got[relative(h.Path)] = h.Reason;
        }
    }
    EXPECT_THAT(
        got,
        ::testing::ElementsAre(
            ::testing::Key("Applications/Microsoft Word.app"),
            ::testing::Pair(mau + "Microsoft AutoUpdate.app",
                            ::testing::EndsWith(", shared with " + apps +
                                                "/Microsoft Excel.app, whose install names it too; "
                                                "unticked")),
            ::testing::Pair("Library/Fonts/WordOnly.ttf",
                            ::testing::Not(::testing::HasSubstr("unticked")))));
}

// A receipt keeps the install that wrote it last: the updater that came with Teams is Word's as
// well, though Word's install no longer names it. What is of no product of the app's own starts
// unticked while another app of the vendor is there; the app's own parts do not.
TEST_F(InstallerRecordsTest, TheVendorsSharedPartsStartUntickedWhileAnotherOfItsAppsIsThere)
{
    makeApp(apps + "/Microsoft Teams.app", "Microsoft Teams", "com.microsoft.teams2");
    makeApp(apps + "/Microsoft Word.app", "Microsoft Word", "com.microsoft.Word");
    files({"Library/PrivilegedHelperTools/com.microsoft.autoupdate.helper",
           "Library/PrivilegedHelperTools/com.microsoft.teams2.launcher"});
    const std::string r = "var/db/receipts";
    receipt("com.microsoft.package.Microsoft_Word.app",
            {"Applications/Microsoft Word.app/Contents/Info.plist"}, "/", r, "Word.pkg",
            "2024-01-10T09:00:00Z");
    receipt("com.microsoft.teams2", {"Applications/Microsoft Teams.app/Contents/Info.plist"}, "/",
            r, "Teams.pkg", "2024-06-01T10:00:00Z");
    receipt("com.microsoft.teams2.launcher",
            {"Library/PrivilegedHelperTools/com.microsoft.teams2.launcher"}, "/", r, "Launcher.pkg",
            "2024-06-01T10:00:20Z");
    receipt("com.microsoft.package.Microsoft_AutoUpdate.app",
            {"Library/PrivilegedHelperTools/com.microsoft.autoupdate.helper"}, "/", r, "MAU.pkg",
            "2024-06-01T10:00:40Z");

    std::map<std::string, std::string> got;
    for (const Hit& h : scanSystem(apps + "/Microsoft Teams.app")) {
        if (h.Kind != FindKind::Receipt) {
            got[relative(h.Path)] = h.Reason;
        }
    }
    EXPECT_THAT(got,
                ::testing::ElementsAre(
                    ::testing::Key("Applications/Microsoft Teams.app"),
                    ::testing::Pair("Library/PrivilegedHelperTools/"
                                    "com.microsoft.autoupdate.helper",
                                    ::testing::EndsWith(", shared with " + apps +
                                                        "/Microsoft Word.app, of the same "
                                                        "vendor; unticked")),
                    ::testing::Pair("Library/PrivilegedHelperTools/com.microsoft.teams2.launcher",
                                    ::testing::Not(::testing::HasSubstr("unticked")))));
}

// A folder the system or many apps share is never a package's, even when the package alone
// put a file in it: the file is listed, never the folder.
TEST_F(InstallerRecordsTest, NeverTakesASharedFolderWhole)
{
    makeApp(apps + "/Tool.app", "Tool", "com.example.Tool");
    const std::vector<std::string> payload = {
        "Library/Preferences/ByHost/com.example.Tool.plist",
        "Library/Preferences/SystemConfiguration/com.example.Tool.plist",
        "Library/Application Support/CrashReporter/Tool.plist",
        "Library/Caches/com.apple.xpc/tool.cache",
        // A vendor's folder that holds another product's data as well.
        "Library/Application Support/Google/ToolSync.plist",
    };
    files(payload);
    files({"Library/Application Support/Google/Chrome/History",
           "Users/kim/Library/Mobile Documents/com~apple~CloudDocs/thesis.pages"});
    std::vector<std::string> bom = payload;
    bom.push_back("Applications/Tool.app/Contents/Info.plist");
    bom.push_back("Library/Application Support/Google");
    // A payload naming the user's iCloud Drive (a package installed into a home) lists nothing.
    bom.push_back("Users/kim/Library/Mobile Documents/com~apple~CloudDocs/thesis.pages");
    receipt("com.example.tool.pkg", bom);
    std::vector<std::string> expected = {"App  Applications/Tool.app"};
    for (const std::string& p : payload) {
        expected.push_back((p.starts_with("Library/Preferences") ? "Prefs System "
                            : p.starts_with("Library/Caches")    ? "Cache System "
                                                                 : "Support System ") +
                           p);
    }
    expected.push_back("Receipt System var/db/receipts/com.example.tool.pkg.bom");
    expected.push_back("Receipt System var/db/receipts/com.example.tool.pkg.plist");
    std::vector<std::string> got = rows(scanSystem(apps + "/Tool.app"));
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

// What the index of installed apps could not finish looking at might claim the package's items.
TEST_F(InstallerRecordsTest, AnIncompleteIndexOfInstalledAppsLeavesThePackagesFindsUnticked)
{
    makeApp(apps + "/zoom.us.app", "zoom.us", "us.zoom.xos");
    makeApp(apps + "/Other.app", "Other", "com.example.Other");
    makeApp(apps + "/Third.app", "Third", "com.example.Third");
    files({"usr/local/bin/zoomctl"});
    receipt("us.zoom.pkg",
            {"Applications/zoom.us.app/Contents/Info.plist", "usr/local/bin/zoomctl"});
    ScanRoots roots = systemRoots();
    roots.indexBounds = {.apps = 1};
    Scanner scanner(roots, kAll);
    const auto hits = scanner.scan(apps + "/zoom.us.app");
    ASSERT_TRUE(hits.has_value());
    ASSERT_TRUE(scanner.indexIncomplete());
    ASSERT_EQ(hits->size(), 4u);
    EXPECT_EQ((*hits)[1].Path, root + "/usr/local/bin/zoomctl");
    EXPECT_FALSE((*hits)[2].Selected);  // the receipt, as not all of the package is ticked
    EXPECT_FALSE((*hits)[1].Selected);
    EXPECT_THAT((*hits)[1].Reason,
                ::testing::EndsWith(", not every installed app could be looked at; unticked"));
}

TEST_F(InstallerRecordsTest, LeavesUntickedWhatHoldsMoreOutsideTheLibraryAndAnAppOfItsOwn)
{
    makeApp(apps + "/Tool.app", "Tool", "com.tool.Tool");
    makeApp(apps + "/Tool Uninstaller.app", "Tool Uninstaller", "com.tool.Uninstaller");
    files({"usr/local/lib/tool/libtool.dylib", "usr/local/share/tool/data",
           "usr/local/share/tool/user-added", "Library/Application Support/Tool/defaults",
           "Library/Application Support/Tool/cache-made-later"});
    // Receipts in the other folder macOS keeps them in; the prefix is the volume's root.
    receipt("com.tool.pkg",
            {"Applications/Tool.app/Contents/Info.plist",
             "Applications/Tool Uninstaller.app/Contents/Info.plist",
             "usr/local/lib/tool/libtool.dylib", "usr/local/share/tool/data",
             "Library/Application Support/Tool/defaults"},
            "/", "private/var/db/receipts");

    EXPECT_THAT(rows(scanSystem(apps + "/Tool.app")),
                ElementsAre("App  Applications/Tool.app",
                            "App System Applications/Tool Uninstaller.app [ ]",
                            "Support System Library/Application Support/Tool [ ]",
                            "Support System Library/Application Support/Tool/defaults",
                            "Other System usr/local/lib/tool",
                            "Other System usr/local/share/tool/data",
                            // Not all of the package is ticked: nor are its receipts.
                            "Receipt System private/var/db/receipts/com.tool.pkg.bom [ ]",
                            "Receipt System private/var/db/receipts/com.tool.pkg.plist [ ]"));
}

TEST_F(InstallerRecordsTest, TakesNothingFromOtherPackagesBrokenReceiptsOrPrefixesLeadingOut)
{
    makeApp(apps + "/Plain.app", "Plain", "com.plain.Plain");
    makeApp(apps + "/Sub/Pref.app", "Pref", "com.pref.Pref");
    files({"Library/LaunchDaemons/com.other.daemon.plist", "Library/Pref Data/x", "etc/x"});
    receipt("com.other.pkg", {"Applications/Other.app/Contents/Info.plist",
                              "Library/LaunchDaemons/com.other.daemon.plist"});
    // Installed into a folder of its own: the paths are relative to the prefix.
    receipt("com.pref.pkg", {"Pref.app/Contents/Info.plist"}, "Applications/Sub");
    receipt("com.pref.data", {"Pref Data/x"}, "/Library");
    writeFile(t / "var/db/receipts/com.broken.pkg.plist",
              xmlPlist(stringMember("PackageIdentifier", "com.broken.pkg")));
    writeFile(t / "var/db/receipts/com.broken.pkg.bom", "BOMStore and nothing more");
    receipt("com.escape.pkg", {"x", "Plain.app/Contents/Info.plist"}, "../../Applications");

    EXPECT_THAT(rows(scanSystem(apps + "/Plain.app")), ElementsAre("App  Applications/Plain.app"));
    EXPECT_TRUE(Scanner(systemRoots(), kAll).origin(apps + "/Plain.app").empty());
    EXPECT_EQ(Scanner(systemRoots(), kAll).origin(apps + "/Sub/Pref.app").text(),
              "installed by the package com.pref.pkg");
    // The folder the package was installed into is its own; the app's folder is never taken.
    EXPECT_THAT(rows(scanSystem(apps + "/Sub/Pref.app")),
                ElementsAre("App  Applications/Sub/Pref.app",
                            "Receipt System var/db/receipts/com.pref.pkg.bom",
                            "Receipt System var/db/receipts/com.pref.pkg.plist"));
}

TEST_F(InstallerRecordsTest, ReadsNothingWithoutASystemRoot)
{
    makeApp(apps + "/zoom.us.app", "zoom.us", "us.zoom.xos");
    files({"Library/LaunchDaemons/us.zoom.ZoomDaemon.plist"});
    receipt("us.zoom.pkg", {"Applications/zoom.us.app/Contents/Info.plist",
                            "Library/LaunchDaemons/us.zoom.ZoomDaemon.plist"});
    ScanRoots r = systemRoots();
    r.systemRoot.clear();
    auto hits = Scanner(r, kAll).scan(apps + "/zoom.us.app");
    ASSERT_TRUE(hits);
    EXPECT_THAT(rows(*hits), ElementsAre("App  Applications/zoom.us.app"));
}

TEST(ReceiptTest, ReadsTheReceiptAndNamesItsBillOfMaterials)
{
    TempDir t;
    writeFile(t / "com.x.pkg.plist",
              xmlPlist(stringMember("PackageIdentifier", "com.x.pkg") +
                       stringMember("PackageVersion", "2.1") +
                       "<key>InstallDate</key><date>2024-05-01T12:00:00Z</date>\n"));
    auto r = readReceipt(t / "com.x.pkg.plist");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->packageId, "com.x.pkg");
    EXPECT_EQ(r->version, "2.1");
    EXPECT_EQ(r->prefix, "/");
    EXPECT_EQ(r->bomPath, t / "com.x.pkg.bom");
    EXPECT_EQ(r->installTime, 1'714'564'800);

    writeFile(t / "none.plist", xmlPlist(stringMember("PackageVersion", "1")));
    EXPECT_FALSE(readReceipt(t / "none.plist"));
    writeFile(t / "huge.plist", std::string(kMaxReceiptBytes + 1, ' '));
    EXPECT_FALSE(readReceipt(t / "huge.plist"));
}

// ---- Homebrew casks ---------------------------------------------------------------------------

class CaskTest : public InstallerRecordsTest {
protected:
    void cask(const std::string& token, const std::string& version, const std::string& stamp,
              const std::string& json, const std::string& room = "opt/homebrew/Caskroom")
    {
        const std::string folder = t / (room + "/" + token);
        makeDirs(folder + "/" + version);
        writeFile(folder + "/.metadata/" + version + "/" + stamp + "/Casks/" + token + ".json",
                  json);
    }
};

TEST_F(CaskTest, ListsTheZapAndUninstallPathsOfTheCaskThatInstalledTheApp)
{
    makeApp(apps + "/Foo.app", "Foo", "com.foo.Foo");
    makeApp(apps + "/Shared Thing.app", "Shared Thing", "com.other.SharedThing");
    files({"Users/kim/Library/Preferences/org.foo-updater.plist",
           "Users/kim/Library/Caches/org.foo.updater.1", "Users/kim/Library/Caches/org.foo.updater.2/",
           "Users/kim/.foo", "Users/kim/Library/Application Support/FooVendor/Data",
           "Users/kim/Library/Application Support/FullVendor/Foo",
           "Users/kim/Library/Application Support/FullVendor/Other",
           "Users/kim/Library/Application Support/Shared Thing/x", "Library/Foo Helper/",
           "usr/local/bin/foo", "usr/local/barfoo"});
    cask("foo", "1.1.0", "20240101000000.000",
         R"({"token": "foo", "artifacts": [{"app": ["Foo.app"]},
             {"zap": [{"trash": "~/Library/Application Support/FullVendor/Other"}]}]})");
    cask("foo", "1.2.0", "20240501120000.123", R"({
        "token": "foo", "name": ["Foo"],
        "artifacts": [
            {"app": ["Foo.app"]},
            {"uninstall": [{"quit": "com.foo.Foo", "delete": ["/Library/Foo Helper", "/usr/local/bin/foo"]}]},
            {"zap": [{"trash": ["~/Library/Preferences/org.foo-updater.plist",
                                "~/Library/Caches/org.foo.updater.*", "~/.foo",
                                "~/Library/Application Support/FooVendor/Data",
                                "~/Library/Application Support/FullVendor/Foo",
                                "~/Library/Application Support/Shared Thing",
                                "/usr/local/*foo*", "~/../../etc/passwd", "~/Library/Preferences"],
                      "rmdir": ["~/Library/Application Support/FooVendor",
                                "~/Library/Application Support/FullVendor"]}]}
        ]})");
    // The Ruby form of another cask is never read.
    makeDirs(t / "usr/local/Caskroom/bar/1.0");
    writeFile(t / "usr/local/Caskroom/bar/.metadata/1.0/20240101/Casks/bar.rb", "cask 'bar' do\nend\n");

    auto hits = Scanner(
                    [&] {
                        ScanRoots r = systemRoots();
                        r.applications = {apps};
                        return r;
                    }(),
                    kAll)
                    .scan(apps + "/Foo.app");
    ASSERT_TRUE(hits);
    EXPECT_THAT(rows(*hits),
                ElementsAre("App  Applications/Foo.app",
                            "Prefs User Users/kim/Library/Preferences/org.foo-updater.plist",
                            "Support User Users/kim/Library/Application Support/FooVendor",
                            "Support User Users/kim/Library/Application Support/FullVendor/Foo",
                            "Support User Users/kim/Library/Application Support/Shared Thing [ ]",
                            "Cache User Users/kim/Library/Caches/org.foo.updater.1 [ ]",
                            "Cache User Users/kim/Library/Caches/org.foo.updater.2 [ ]",
                            "Command-line tool System usr/local/bin/foo [ ]",
                            "Other User Users/kim/.foo", "Other System Library/Foo Helper",
                            // So that Homebrew forgets the cask.
                            "Homebrew record System opt/homebrew/Caskroom/foo"));
    EXPECT_THAT(reasons(*hits)[1], ::testing::EndsWith(": listed by the Homebrew cask foo"));
    EXPECT_THAT(reasons(*hits)[4],
                ::testing::HasSubstr("listed by the Homebrew cask foo, claimed by " + apps +
                                     "/Shared Thing.app"));
    EXPECT_EQ(Scanner(systemRoots(), kAll).origin(apps + "/Foo.app").text(),
              "installed by Homebrew (cask foo)");
}

// A cask's zap list is a stranger's text: it never reaches the user's folders, dot-files, iCloud
// Drive or the system's folders, and its globs take only what carries the app's identity.
TEST_F(CaskTest, AZapListNeverTakesWhatIsYoursAndItsGlobsOnlyTheAppsOwn)
{
    makeApp(apps + "/Foo.app", "Foo", "com.foo.Foo");
    makeApp(apps + "/Other.app", "Other", "com.other.Other");
    const std::string u = "Users/kim/";
    files({u + "Documents/thesis.pages", u + "Desktop/x", u + "Downloads/x", u + "Pictures/x",
           u + "Music/x", u + "Movies/x", u + "Public/x", u + "Sites/x", u + ".ssh/id_ed25519",
           u + ".zshrc", u + ".config/git/config", u + ".foo/settings", u + "Projects/notes",
           u + "Library/Mobile Documents/com~apple~CloudDocs/x",
           u + "Library/CloudStorage/Dropbox/x", u + "Library/Keychains/login.keychain-db",
           u + "Library/Preferences/ByHost/com.apple.x.plist",
           u + "Library/Application Support/Other/history",
           u + "Library/Application Support/com.foo.Foo/state",
           u + "Library/Application Support/Google/Chrome/History", u + "Library/Caches/Foo/x",
           u + "Library/Caches/com.other.Other/x", u + "Library/FooEmpty/", u + "Library/FooFull/x"});
    cask("foo", "1.0", "1", R"({"token": "foo", "artifacts": [{"app": ["Foo.app"]},
        {"zap": [{"trash": ["~/Documents", "~/Desktop", "~/Downloads", "~/Pictures", "~/Music",
                            "~/Movies", "~/Public", "~/Sites", "~/.ssh", "~/.zshrc", "~/.config",
                            "~/.foo", "~/*", "~/.*", "~/Library/*", "~/Library/Caches/*",
                            "~/Library/Application Support/*", "~/Library/Mobile Documents",
                            "~/Library/Mobile Documents/*", "~/Library/CloudStorage/*",
                            "~/Library/Keychains/*", "~/Library/Preferences/ByHost",
                            "/usr/local/bin", "~/"],
                  "rmdir": ["~/Library/FooEmpty", "~/Library/FooFull", "~/Documents"]}]}]})");

    auto hits = Scanner(systemRoots(), kAll).scan(apps + "/Foo.app");
    ASSERT_TRUE(hits);
    EXPECT_THAT(rows(*hits),
                ElementsAre("App  Applications/Foo.app",
                            "Support User Users/kim/Library/Application Support/Google [ ]",
                            "Support User Users/kim/Library/Application Support/Other [ ]",
                            "Support User Users/kim/Library/Application Support/com.foo.Foo",
                            "Cache User Users/kim/Library/Caches/Foo",
                            "Cache User Users/kim/Library/Caches/com.other.Other [ ]",
                            "Other User Users/kim/.foo", "Other User Users/kim/Library/FooEmpty",
                            "Other User Users/kim/Library/FooFull [ ]",
                            "Other User Users/kim/Projects [ ]",
                            "Homebrew record System opt/homebrew/Caskroom/foo"));
    for (const std::string& r : reasons(*hits)) {
        if (r.find("Projects") != std::string::npos || r.find("FooFull") != std::string::npos) {
            EXPECT_THAT(r, ::testing::HasSubstr("the cask's zap list names it"));
        }
    }
}

TEST_F(CaskTest, KnowsAnAppLinkedFromTheCaskroomAndOneInstalledBothWays)
{
    cask("bar", "2.0", "1", R"({"token": "bar", "artifacts": [{"app": ["Bar.app", {"target": "Bar Renamed.app"}]}]})",
         "usr/local/Caskroom");
    makeApp(t / "usr/local/Caskroom/bar/2.0/Bar.app", "Bar", "com.bar.Bar");
    makeDirs(apps);
    ASSERT_EQ(::symlink((t / "usr/local/Caskroom/bar/2.0/Bar.app").c_str(),
                        (apps + "/Bar.app").c_str()),
              0);
    makeApp(apps + "/Bar Renamed.app", "Bar", "com.bar.Bar");
    makeApp(apps + "/Baz.app", "Baz", "com.baz.Baz");
    receipt("com.bar.pkg", {"Applications/Bar Renamed.app/Contents/Info.plist"});
    Scanner s(systemRoots(), kAll);
    EXPECT_EQ(s.origin(apps + "/Bar.app").text(), "installed by Homebrew (cask bar)");
    EXPECT_EQ(s.origin(apps + "/Bar Renamed.app").text(),
              "installed by the package com.bar.pkg; installed by Homebrew (cask bar)");
    EXPECT_TRUE(s.origin(apps + "/Baz.app").empty());
}

TEST(CaskJsonTest, RefusesWhatIsNoCaskDefinition)
{
    EXPECT_FALSE(parseCaskJson("{"));
    EXPECT_FALSE(parseCaskJson(R"({"name": ["x"]})"));
    auto deep = parseCaskJson(R"({"token": "x", "artifacts": )" + std::string(200, '[') +
                              std::string(200, ']') + "}");
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message(), "cask definition nested too deeply");
    auto odd = parseCaskJson(R"({"token": "x", "artifacts": [1, {"zap": "no"}, {"app": []},
                                 {"uninstall": {"delete": "/a"}}]})");
    ASSERT_TRUE(odd);
    EXPECT_THAT(odd->uninstallDelete, ElementsAre("/a"));
    EXPECT_TRUE(odd->apps.empty());
}

// ---- velkin-scan --root -----------------------------------------------------------------------

TEST_F(InstallerRecordsTest, VelkinScanSearchesTheSystemAtItsRootAndNamesThePackage)
{
    makeApp(apps + "/zoom.us.app", "zoom.us", "us.zoom.xos");
    files({"Library/LaunchDaemons/us.zoom.ZoomDaemon.plist", "usr/local/bin/zoomctl",
           "System/Applications/Other.app/Contents/Info.plist"});
    makeDirs(home);  // velkin-scan refuses a home that is not there
    receipt("us.zoom.pkg", {"Applications/zoom.us.app/Contents/Info.plist",
                            "Library/LaunchDaemons/us.zoom.ZoomDaemon.plist",
                            "usr/local/bin/zoomctl"});
    const auto run = testutil::runTool(VELKIN_SCAN_BIN, {"--root", root, "--home", home,
                                                         apps + "/zoom.us.app"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, ::testing::StartsWith(apps + "/zoom.us.app: installed by the package "
                                                      "us.zoom.pkg\n[x] App  "));
    for (const std::string& line : {"Helper (System)                3 B  " + root +
                                       "/Library/LaunchDaemons/us.zoom.ZoomDaemon.plist\n",
                                   "Command-line tool (System)     3 B  " + root +
                                       "/usr/local/bin/zoomctl\n",
                                   std::string("\n5 items, ")}) {
        EXPECT_THAT(run.out, ::testing::HasSubstr(line));
    }
    const auto json = testutil::runTool(VELKIN_SCAN_BIN, {"--json", "--root", root, "--home",
                                                          home, apps + "/zoom.us.app"});
    EXPECT_THAT(json.out, ::testing::HasSubstr(
                              R"("selected":true,"installed_by":"installed by the package us.zoom.pkg"})"));
}

}  // namespace
}  // namespace velkin::testing
