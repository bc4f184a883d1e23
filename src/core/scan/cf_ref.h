#pragma once

#if defined(__APPLE__)

#include <CoreFoundation/CoreFoundation.h>

namespace velkin {

// Releases a Core Foundation object at the end of its scope.
template <typename T>
struct CfRef {
    T ref = nullptr;
    CfRef() = default;
    explicit CfRef(T r) : ref(r) {}
    CfRef(const CfRef&) = delete;
    CfRef& operator=(const CfRef&) = delete;
    ~CfRef()
    {
        if (ref) {
            CFRelease(ref);
        }
    }
};

}  // namespace velkin

#endif
