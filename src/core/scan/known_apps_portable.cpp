#if !defined(__APPLE__)

#include "core/scan/known_apps.h"

namespace velkin {

KnownApps systemKnownApps()
{
    return {};
}

}  // namespace velkin

#endif
