#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "sandboxfs/bridge.h"
#include "support.h"

namespace velkin::sandboxfs {
namespace {

using namespace testsupport;

std::string take(char* text)
{
    std::string s = text != nullptr ? text : "<null>";
    std::free(text);
    return s;
}

// Resolves a record as the grants do: the folder, or "<null>", and whether an access was
// started (which is ended here).
std::pair<std::string, bool> resolve(const void* data, long length)
{
    void* access = &access;  // must be overwritten, also on failure
    std::string path = take(StartAccessingFromBookmark(data, length, &access));
    const bool started = access != nullptr;
    StopAccessingFolder(access);
    return {path, started};
}

TEST(PortableBridgeTest, ChooserIsTheRegisteredOne)
{
    Sandbox box;
    EXPECT_EQ(ChooseFolderWithSecurityScope("msg", "/start"), nullptr) << "none registered";

    StandInChooser chooser;
    chooser.pick = "/picked";
    chooser.install();
    EXPECT_EQ(take(ChooseFolderWithSecurityScope("msg", "/start")), "/picked");
    EXPECT_EQ(take(ChooseFolderWithSecurityScope(nullptr, nullptr)), "/picked");
    chooser.answer = StandInChooser::Answer::Cancel;
    EXPECT_EQ(ChooseFolderWithSecurityScope("msg", ""), nullptr);
    chooser.answer = StandInChooser::Answer::Empty;
    EXPECT_EQ(take(ChooseFolderWithSecurityScope("msg", "")), "");

    EXPECT_EQ(chooser.shown, 4);
    EXPECT_EQ(chooser.messages, (std::vector<std::string>{"msg", "", "msg", "msg"}));
    EXPECT_EQ(chooser.startDirs, (std::vector<std::string>{"/start", "", "", ""}));
}

TEST(PortableBridgeTest, BookmarkRecordsTheAbsoluteFolder)
{
    Sandbox box;
    const std::string dir = box.root / "granted";
    makeDirs(dir);
    ASSERT_EQ(::chdir(box.root.path().c_str()), 0);

    long len = -7;
    const void* bm = CreateBookmarkForPath("granted/./", &len);
    ASSERT_NE(bm, nullptr);
    ASSERT_GT(len, 0);
    const std::vector<unsigned char> record(static_cast<const unsigned char*>(bm),
                                            static_cast<const unsigned char*>(bm) + len);
    FreeBookmarkData(bm);
    EXPECT_EQ(resolve(record.data(), len), std::make_pair(dir, true));
    StopAccessingFolder(nullptr);

    const void* noLen = CreateBookmarkForPath(dir.c_str(), nullptr);
    EXPECT_NE(noLen, nullptr);
    FreeBookmarkData(noLen);
    FreeBookmarkData(nullptr);

    // No bookmark for what is not a folder; the count is left alone.
    writeFile(box.root / "file", "");
    for (const std::string& p : {box.root / "missing", box.root / "file"}) {
        long untouched = -7;
        EXPECT_EQ(CreateBookmarkForPath(p.c_str(), &untouched), nullptr) << p;
        EXPECT_EQ(untouched, -7);
    }

    // Resolving fails, with no access to end, for damaged records and for a folder that has
    // gone.
    const std::pair<std::string, bool> failed{"<null>", false};
    auto damaged = [&](auto change) {
        std::vector<unsigned char> r = record;
        change(r);
        return resolve(r.data(), static_cast<long>(r.size()));
    };
    EXPECT_EQ(damaged([](auto& r) { r[0] = 'X'; }), failed);
    EXPECT_EQ(damaged([](auto& r) { r[4] = 2; }), failed);
    EXPECT_EQ(damaged([](auto& r) { r.pop_back(); }), failed);
    EXPECT_EQ(damaged([](auto& r) { r.push_back('x'); }), failed);
    EXPECT_EQ(damaged([](auto& r) { r[9] = 'r'; }), failed);  // relative path
    EXPECT_EQ(resolve(nullptr, 10), failed);
    EXPECT_EQ(resolve(record.data(), 0), failed);
    EXPECT_EQ(resolve(record.data(), -1), failed);
    ASSERT_EQ(::rmdir(dir.c_str()), 0);
    EXPECT_EQ(resolve(record.data(), len), failed);
}

}  // namespace
}  // namespace velkin::sandboxfs
