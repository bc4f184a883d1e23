#pragma once

#include <string>

namespace velkin::app {

// Whether the system lists an app with this bundle identifier as running now, whichever copy it
// runs from: copies of an app share its data. Apple builds only.
bool runsByIdentifier(const std::string& bundleId);

// Asks every running app with this bundle identifier to quit, as the Dock's Quit does (the app
// may ask to save, or refuse). True when at least one was asked. Apple builds only.
bool askToQuitByIdentifier(const std::string& bundleId);

}  // namespace velkin::app
