#include "core/format.h"

#include <cinttypes>
#include <cstdio>

namespace velkin {
namespace {

// "%.1f <unit>" below 10, "%.0f <unit>" from 10 on; printf rounds the exact value, ties to even.
std::string scaled(double v, const char* unit)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, v < 10 ? "%.1f %s" : "%.0f %s", v, unit);
    return buf;
}

}  // namespace

std::string formatBytes(int64_t b)
{
    if (b < 1024) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%" PRId64 " B", b);
        return buf;
    }
    const double kb = static_cast<double>(b) / 1024;
    if (kb < 1024) {
        return scaled(kb, "KB");
    }
    const double mb = kb / 1024;
    if (mb < 1024) {
        return scaled(mb, "MB");
    }
    return scaled(mb / 1024, "GB");
}

}  // namespace velkin
