#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkin {

// Kind words, in display order.
inline constexpr const char* kKindApp = "App";
inline constexpr const char* kKindPrefs = "Prefs";
inline constexpr const char* kKindSupport = "Support";
inline constexpr const char* kKindContainer = "Container";
inline constexpr const char* kKindCache = "Cache";
inline constexpr const char* kKindLog = "Log";
inline constexpr const char* kKindHelper = "Helper";
inline constexpr const char* kKindOther = "Other";

// Scope words: "" is the bundle itself.
inline constexpr const char* kScopeBundle = "";
inline constexpr const char* kScopeUser = "User";
inline constexpr const char* kScopeSystem = "System";

// One item found on disk.
struct Hit {
    std::string Path;  // cleaned absolute path, unique within one scan
    std::string Kind;
    std::string Scope;
    int64_t SizeBytes = 0;  // measured at scan time, never again
    bool Selected = true;
    std::string Reason{};  // why the scan took it for the app's, e.g. "bundle identifier"

    friend bool operator==(const Hit&, const Hit&) = default;
};

// The kind as a row shows it: the kind alone for the bundle itself or where there is no scope,
// otherwise "Kind (Scope)", e.g. "Cache (User)".
std::string kindLabel(const Hit& hit);

// The order of sortHits: kind rank, then scope rank, then path in byte order.
bool hitOrderLess(const Hit& a, const Hit& b);
// Stable sort by hitOrderLess.
void sortHits(std::vector<Hit>& hits);

}  // namespace velkin
