#if !defined(__APPLE__)

#include "core/scan/last_opened.h"

namespace velkin {

LastOpenedLookup systemLastOpened(std::string home)
{
    // No system here keeps a record of when an app was used.
    return preferencesLastOpened(std::move(home));
}

}  // namespace velkin

#endif
