#pragma once

#include <sys/stat.h>

#include <expected>
#include <string>

#include "core/error.h"
#include "core/fs/sysfs.h"

namespace velkin::privileged {

// What the helper does about a launchd daemon before its plist moves and after it is back. It
// trusts nothing from the request here either: the plist must lie directly in the system's
// LaunchDaemons folder, and the label is read from the very entry that moves.

// Whether `path` names a "*.plist" directly in <systemRoot>/Library/LaunchDaemons.
bool isDaemonPlistPath(const std::string& path, const std::string& systemRoot);

// The Label of the plist at `at`, which must be a regular file and the entry `seen` describes
// (device and inode), read without following a link or blocking, at most 1 MiB. A label that
// is empty, long, or holds a '/' or a character outside printable ASCII is refused: it becomes
// part of launchctl's target.
std::expected<std::string, Error> daemonLabelAt(const sysfs::At& at, const struct stat& seen);

// `launchctl bootout system/<label>` and `launchctl bootstrap system <plist>`, by argument
// vector, with `launchctl` an absolute path fixed by the helper's build.
Error stopDaemon(const std::string& launchctl, const std::string& label);
Error startDaemon(const std::string& launchctl, const std::string& plistPath);

}  // namespace velkin::privileged
