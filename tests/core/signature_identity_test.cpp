// The identity a bundle's code signature gives: application groups and team, and what a scan
// finds and shares through them. The executables are written by the test.

#include <gtest/gtest.h>

#include "core/scan/app_identity.h"
#include "core/scan/scanner.h"
#include "macho_writer.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

using testing::makeApp;
using testing::makeDirs;
using testing::stringMember;
using testing::writeFile;
using testing::writeSized;

// A bundle whose main executable `exe` holds `file`.
void makeSignedApp(const std::string& bundle, const std::string& id, const std::string& file,
                   const std::string& exe = "Sketch")
{
    makeApp(bundle, "", id, stringMember("CFBundleExecutable", exe));
    writeFile(bundle + "/Contents/MacOS/" + exe, file);
}

std::string signedWith(const std::vector<std::string>& groups,
                       const std::string& team = "ABCDE12345")
{
    test::ThinSpec want;
    want.signature = test::SignatureSpec{};
    want.signature->team = team;
    want.signature->entitlements = test::entitlementsXml(groups, team);
    return test::thinMachO(want).bytes();
}

std::vector<std::string> groupsOf(const AppIdentity& id)
{
    std::vector<std::string> out;
    for (const IdentityPart& p : id.parts) {
        if (p.kind == IdentityKind::AppGroup) {
            out.push_back(p.value + " | " + p.reason);
        }
    }
    return out;
}

// Thin and universal executables, in either byte order, carry their groups to the identity.
TEST(SignatureIdentityTest, GroupsAndTeamFromEveryShapeOfExecutable)
{
    testing::TempDir t;
    const std::vector<std::string> groups = {"ABCDE12345.com.example.shared",
                                             "group.com.example.sketch"};
    test::ThinSpec big;
    big.bigEndian = true;
    big.is64 = false;
    big.signature->entitlements = test::entitlementsXml(groups);
    test::ThinSpec unsignedSlice;
    unsignedSlice.signature.reset();
    const struct {
        const char* what;
        std::string file;
    } shapes[] = {
        {"thin", signedWith(groups)},
        {"thin, 32 bits, big-endian", test::thinMachO(big).bytes()},
        {"universal, unsigned slice first",
         test::universal({test::thinMachO(unsignedSlice).bytes(), signedWith(groups)}).bytes},
        {"universal fat64, little-endian header",
         test::universal({signedWith(groups)}, {.wide = true, .littleEndian = true}).bytes},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        const std::string app = t / "Sketch.app";
        makeSignedApp(app, "com.example.sketch", shape.file);
        const AppIdentity id = readAppIdentity(app);
        EXPECT_EQ(id.teamIdentifier, "ABCDE12345");
        EXPECT_EQ(groupsOf(id), (std::vector<std::string>{
                                    "ABCDE12345.com.example.shared | app group from the code "
                                    "signature",
                                    "group.com.example.sketch | app group from the code signature",
                                }));
    }
}

// The signature is not verified, so a bundle may declare anybody's group: only groups named
// for the app's team, or "group." with the app's vendor, are trusted to be its own.
TEST(SignatureIdentityTest, GroupsNamedForAnotherTeamOrVendorAreNotTrusted)
{
    testing::TempDir t;
    const std::string app = t / "Sketch.app";
    const std::vector<std::string> groups = {
        "ABCDE12345.com.example.shared",
        "group.com.example.sketch",
        "ZZZZZ99999.com.example.sketch",
        "group.com.other.notes",
        "ABCDE12345",  // the team alone names no group
    };
    const auto trusted = [](const AppIdentity& id) {
        std::vector<std::string> out;
        for (const IdentityPart& p : id.parts) {
            if (p.kind == IdentityKind::AppGroup && p.trusted) {
                out.push_back(p.value);
            }
        }
        return out;
    };
    makeSignedApp(app, "com.example.sketch", signedWith(groups));
    EXPECT_EQ(
        trusted(readAppIdentity(app)),
        (std::vector<std::string>{"ABCDE12345.com.example.shared", "group.com.example.sketch"}));
    makeSignedApp(app, "com.example.sketch", signedWith(groups, ""));  // ad hoc: no team
    EXPECT_EQ(trusted(readAppIdentity(app)), std::vector<std::string>{"group.com.example.sketch"});
}

// A signature that cannot be read gives no groups and costs the rest of the identity nothing.
TEST(SignatureIdentityTest, HostileSignaturesGiveNoGroups)
{
    testing::TempDir t;
    const test::MachO m = test::thinMachO();
    const std::string good = m.bytes();
    std::string pastEnd = m.bytes();
    test::poke32(pastEnd, m.signatureCommand + 8, 0x7FFFFFF0, false);  // dataoff
    std::string hugeCount = test::universal({good}).bytes;
    test::poke32(hugeCount, 4, 0xFFFFFFFF);  // nfat_arch
    std::string notXml = good;
    const size_t ent = m.signatureOffset + m.signature.entitlements + 8;
    notXml.replace(ent, 5, "<plis");  // still text, no longer a property list
    for (const std::string& file : {good.substr(0, good.size() / 2), pastEnd, hugeCount,
                                    std::string("#!/bin/sh\n"), notXml}) {
        const std::string app = t / "Sketch.app";
        makeSignedApp(app, "com.example.sketch", file);
        const AppIdentity id = readAppIdentity(app);
        EXPECT_TRUE(groupsOf(id).empty());
        EXPECT_EQ(id.meta.BundleID, "com.example.sketch");
    }
    // The executable's name leads nowhere outside Contents/MacOS.
    const std::string app = t / "Escape.app";
    writeFile(t / "outside", good);
    makeSignedApp(app, "com.example.escape", good, "../../../outside");
    EXPECT_TRUE(groupsOf(readAppIdentity(app)).empty());
}

class SignatureScanTest : public testing::ScanFixture {};

// Group containers, their scripts folder and a suite's defaults are found by the group; a group
// another app of the team declares too is shared and starts unticked, wherever it is found.
TEST_F(SignatureScanTest, GroupsAreFoundAndSharedOnes)
{
    const std::string app = apps + "/Sketch.app";
    makeSignedApp(app, "com.example.sketch",
                  signedWith({"ABCDE12345.com.example.shared", "group.com.example.sketch"}));
    makeSignedApp(apps + "/Paint.app", "com.example.paint",
                  signedWith({"ABCDE12345.com.example.shared"}), "Paint");
    // Another team's app with the same group text is never asked: groups are per team.
    makeSignedApp(apps + "/Other.app", "org.other.app",
                  signedWith({"group.com.example.sketch"}, "ZYXWV98765"), "Other");
    makeDirs(lib + "/Group Containers/ABCDE12345.com.example.shared");
    makeDirs(lib + "/Group Containers/group.com.example.sketch");
    makeDirs(lib + "/Group Containers/group.com.example.sketchbook");
    makeDirs(lib + "/Application Scripts/group.com.example.sketch");
    writeSized(lib + "/Preferences/group.com.example.sketch.plist", 1);

    Scanner scanner(roots({apps}), ScanOptions{});
    auto hits = scanner.scan(app);
    ASSERT_TRUE(hits);
    EXPECT_EQ(reasons(*hits),
              (std::vector<std::string>{
                  "Users/kim/Library/Preferences/group.com.example.sketch.plist: app group from "
                  "the code signature",
                  "Users/kim/Library/Application Scripts/group.com.example.sketch: app group from "
                  "the code signature",
                  "Users/kim/Library/Group Containers/ABCDE12345.com.example.shared: app group "
                  "from the code signature, also declared by " +
                      apps + "/Paint.app; unticked",
                  "Users/kim/Library/Group Containers/group.com.example.sketch: app group from "
                  "the code signature",
              }));
}

}  // namespace
}  // namespace velkin
