// Writes the seed corpus of the keyed-archive fuzzer into the folder named on the command line:
// background task manager stores in the shape macOS writes, by the tests' writer, so that the
// fuzzer mutates references and classes rather than filler.

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "bookmark_writer.h"
#include "keyed_archive_writer.h"
#include "write_seeds.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    using namespace velkin::test;
    KeyedArchiveWriter full;
    const auto app = btmRecord(full, {.type = 0x2,
                                      .name = "Tool",
                                      .identifier = "2.com.tool.app",
                                      .teamIdentifier = "ABCDE12345",
                                      .bundleIdentifier = "com.tool.app",
                                      .url = "file:///Applications/Tool%20Pro.app/"});
    const auto daemon = btmRecord(full, {.type = 0x10010,
                                         .name = "helper",
                                         .identifier = "com.tool.helper",
                                         .url = "file:///Library/LaunchDaemons/com.tool.helper.plist",
                                         .executablePath = "/Library/PrivilegedHelperTools/helper",
                                         .associatedBundleIdentifiers = {"com.tool.app"},
                                         .embeddedItems = {"com.tool.login"}});
    const auto login = btmRecord(full, {.type = 0x4,
                                        .identifier = "4.com.tool.login",
                                        .url = "Contents/Library/LoginItems/L.app",
                                        .container = "2.com.tool.app"});
    const std::string store = btmStore(full, {{"UUID-1", {app, daemon, login}}, {"UUID-2", {app}}});

    KeyedArchiveWriter empty;
    const std::string none = btmStore(empty, {});
    KeyedArchiveWriter based;
    const auto base = based.url("file:///Applications/");
    const auto rec = based.object("ItemRecord", {{"url", based.url("X.app", base)}});
    const std::string relative = btmStore(based, {{"UUID", {rec}}});
    // A user's own store of older systems, its login items named by bookmarks.
    KeyedArchiveWriter older;
    const std::string user = userBtmStore(
        older, {bookmark({"Applications", "Tool Pro.app"}, "Tool Pro").bytes,
                bookmark({"Users", "a", "Applications", "L.app"}, "L").bytes});
    return writeSeeds(argv[1], {{"store", store},
                                {"empty", none},
                                {"relative-url", relative},
                                {"user-store", user}});
}
