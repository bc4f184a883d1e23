#pragma once

#include <string>

namespace velkin::sandboxfs {

// Folders found or made writable during this run. Never saved; entries are only ever added.
// Paths are compared byte for byte.
void markAllowed(const std::string& dir);
bool isAllowed(const std::string& dir);

// Test hook: forgets every entry, as if the process had just started.
void resetRegistryForTesting();

}  // namespace velkin::sandboxfs
