#include "core/format.h"

#include <charconv>
#include <string>

namespace velkin {
namespace {

// One decimal below 10, none from 10 on, rounding the exact value with ties to even as printf
// does. to_chars never follows the process locale, which the window's toolkit sets from the
// user's ("1,5 KB" under a German one); our texts are English.
std::string scaled(double v, const char* unit)
{
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, v < 10 ? 1 : 0);
    std::string out(buf, res.ptr);
    out.append(" ").append(unit);
    return out;
}

}  // namespace

std::string formatBytes(int64_t b)
{
    if (b < 1024) {
        return std::to_string(b) + " B";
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
