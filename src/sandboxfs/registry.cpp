/*
 * Keeps a set of directories in process memory behind one shared mutex: lookups may overlap, while
 * an insert or a clear holds it alone. Adding a directory twice changes nothing.
 */
#include "registry.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace velkin::sandboxfs {

namespace {

std::shared_mutex allowedMu;
std::unordered_set<std::string> allowedDirs;

}  // namespace

void markAllowed(const std::string& dir)
{
    std::unique_lock lock(allowedMu);
    allowedDirs.insert(dir);
}

bool isAllowed(const std::string& dir)
{
    std::shared_lock lock(allowedMu);
    return allowedDirs.contains(dir);
}

void resetRegistryForTesting()
{
    std::unique_lock lock(allowedMu);
    allowedDirs.clear();
}

}  // namespace velkin::sandboxfs
