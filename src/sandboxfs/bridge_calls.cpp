/*
 * Keeps one process-wide pointer to the bridge table in use, initially the native one;
 * bridgeCalls() reads it afresh on each call.
 */
#include "bridge_calls.h"

#include <atomic>

#include "bridge.h"

namespace velkin::sandboxfs {

namespace {

constexpr BridgeCalls kNative{
    .chooseFolder = ChooseFolderWithSecurityScope,
    .createBookmark = CreateBookmarkForPath,
    .startAccessing = StartAccessingFromBookmark,
    .stopAccessing = StopAccessingFolder,
    .freeBookmark = FreeBookmarkData,
};

std::atomic<const BridgeCalls*> current{&kNative};

}  // namespace

const BridgeCalls& bridgeCalls()
{
    return *current.load(std::memory_order_acquire);
}

namespace testing {

void useBridge(const BridgeCalls* calls)
{
    // Release pairs with the acquire load, so a reader sees the new table's fields filled in.
    current.store(calls != nullptr ? calls : &kNative, std::memory_order_release);
}

}  // namespace testing

}  // namespace velkin::sandboxfs
