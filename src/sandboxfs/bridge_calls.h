#pragma once

namespace velkin::sandboxfs {

// The native bridge's functions (bridge.h), which the grants reach through this table so that a
// test can stand in for another platform's bridge.
struct BridgeCalls {
    char* (*chooseFolder)(const char* title, const char* startDir);
    const void* (*createBookmark)(const char* path, long* outLen);
    char* (*startAccessing)(const void* data, long length, void** outAccess);
    void (*stopAccessing)(void* access);
    void (*freeBookmark)(const void* data);
};

const BridgeCalls& bridgeCalls();

namespace testing {
// Puts `calls` in place of the native bridge (nullptr: the native one again). Set it while no
// folder access is under way; `calls` must outlive its use.
void useBridge(const BridgeCalls* calls);
}  // namespace testing

}  // namespace velkin::sandboxfs
