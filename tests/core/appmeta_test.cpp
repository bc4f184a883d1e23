#include "core/scan/appmeta.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bplist_writer.h"
#include "common/temp_dir.h"

namespace velkin {
namespace {

namespace fs = std::filesystem;

class AppMetaTest : public ::testing::Test {
protected:
    // A bundle whose Contents/Info.plist holds `plist`; returns the bundle's path.
    std::string bundle(const std::string& name, std::string_view plist)
    {
        const fs::path app = fs::path(root_.path()) / name;
        fs::create_directories(app / "Contents");
        std::ofstream(app / "Contents" / "Info.plist", std::ios::binary)
            .write(plist.data(), static_cast<std::streamsize>(plist.size()));
        return app.string();
    }

    testutil::TempDir root_;
};

std::string xmlInfo(const std::string& members)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" +
           members + "</dict>\n</plist>\n";
}

TEST_F(AppMetaTest, NameAndIdentifier)
{
    struct Case {
        const char* bundle;
        std::string plist;
        AppMeta want;
    };
    const Case cases[] = {
        {"Sketch Pad.app",
         xmlInfo("<key>CFBundleDisplayName</key><string></string>"
                 "<key>CFBundleName</key><string>Sketch</string>"
                 "<key>CFBundleIdentifier</key><string>com.Example.Sketch</string>"),
         {"Sketch", "com.Example.Sketch"}},
        {"A.app",
         xmlInfo("<key>CFBundleDisplayName</key><string>Über Tool</string>"
                 "<key>CFBundleName</key><string>Other</string>"),
         {"Über Tool", ""}},
        {"Num.app",
         xmlInfo("<key>CFBundleName</key><integer>7</integer>"
                 "<key>CFBundleIdentifier</key><integer>42</integer>"),
         {"Num", ""}},
        {"Tool.app", xmlInfo("<key>CFBundleVersion</key><string>1.0</string>"), {"Tool", ""}},
        {"My.Tool.app", xmlInfo(""), {"My.Tool", ""}},
        {".app", xmlInfo(""), {"", ""}},
        {"NoExt", xmlInfo(""), {"NoExt", ""}},
        {"Names kept as written.app",
         xmlInfo("<key>CFBundleName</key><string> spaced </string>"
                 "<key>CFBundleIdentifier</key><string>COM.Mixed.Case</string>"),
         {" spaced ", "COM.Mixed.Case"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        const auto meta = readAppMeta(bundle(c.bundle, c.plist));
        ASSERT_TRUE(meta) << meta.error().message();
        EXPECT_EQ(*meta, c.want);
    }
}

TEST_F(AppMetaTest, EveryFormDecodes)
{
    using namespace test;
    const std::vector<std::byte> bin = bplist({
        container(0xD, {1, 2, 3, 4}, 1),
        ascii("CFBundleName"),
        ascii("CFBundleIdentifier"),
        ascii("Sketch"),
        ascii("com.example.sketch"),
    });
    const std::string forms[] = {
        std::string(reinterpret_cast<const char*>(bin.data()), bin.size()),
        xmlInfo("<key>CFBundleName</key><string>Sketch</string>"
                "<key>CFBundleIdentifier</key><string>com.example.sketch</string>"),
        "{\n    CFBundleName = Sketch;\n    CFBundleIdentifier = \"com.example.sketch\";\n}\n",
    };
    for (const std::string& plist : forms) {
        const auto meta = readAppMeta(bundle("Sketch Pad.app", plist));
        ASSERT_TRUE(meta) << meta.error().message();
        EXPECT_EQ(*meta, (AppMeta{"Sketch", "com.example.sketch"}));
    }
}

TEST_F(AppMetaTest, UnreadableInfoPlistIsAnError)
{
    const auto missing = readAppMeta(root_ / "Gone.app");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isNotFound()) << missing.error().message();

    for (const std::string& plist : {
             std::string("<plist><array><string>x</string></array></plist>"),
             std::string("(CFBundleName)"),
             std::string("bplist00 truncated"),
             std::string(),
         }) {
        const auto meta = readAppMeta(bundle("Bad.app", plist));
        EXPECT_FALSE(meta) << plist;
    }

    // Far larger than any real Info.plist: refused before decoding.
    const std::string big = bundle("Big.app", "");
    fs::resize_file(fs::path(big) / "Contents" / "Info.plist", 64 * 1024 * 1024);
    EXPECT_FALSE(readAppMeta(big));
}

}  // namespace
}  // namespace velkin
