#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "core/error.h"
#include "core/fs/sysfs.h"

namespace velkin::sysfs {

// Extended attributes of the entry `at` itself: a link is never followed, neither on the last
// element nor on the way (the folder is the open `at.dir`). Failures come back as the system
// words them ("setxattr <path>: operation not supported"); ENODATA reads as not found.
Error setXattrAt(const At& at, const std::string& name, const std::string& value);
// Refused with EFBIG, unread, when the value is longer than `maxBytes`.
std::expected<std::string, Error> getXattrAt(const At& at, const std::string& name,
                                             size_t maxBytes);
Error removeXattrAt(const At& at, const std::string& name);

}  // namespace velkin::sysfs
