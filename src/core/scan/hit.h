#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/library/layout.h"

namespace velkin {

// The kinds and scopes under the names they had as words, for code written against those.
inline constexpr FindKind kKindApp = FindKind::App;
inline constexpr FindKind kKindPrefs = FindKind::Prefs;
inline constexpr FindKind kKindSupport = FindKind::Support;
inline constexpr FindKind kKindContainer = FindKind::Container;
inline constexpr FindKind kKindCache = FindKind::Cache;
inline constexpr FindKind kKindLog = FindKind::Log;
inline constexpr FindKind kKindHelper = FindKind::Helper;
inline constexpr FindKind kKindOther = FindKind::Other;
inline constexpr FindScope kScopeBundle = FindScope::Bundle;
inline constexpr FindScope kScopeUser = FindScope::User;
inline constexpr FindScope kScopeSystem = FindScope::System;

// One item found on disk.
struct Hit {
    std::string Path;  // cleaned absolute path, unique within one scan
    FindKind Kind = FindKind::Other;
    FindScope Scope = FindScope::Bundle;
    int64_t SizeBytes = 0;  // measured at scan time, never again
    bool Selected = true;
    std::string Reason{};  // why the scan took it for the app's, e.g. "bundle identifier"

    friend bool operator==(const Hit&, const Hit&) = default;
};

// The kind as a row shows it (kindLabel of the kind's and scope's words), e.g. "Cache (User)".
std::string kindLabel(const Hit& hit);

// The order of sortHits: kind (FindKind's order), then scope (the system's after the rest),
// then path in byte order.
bool hitOrderLess(const Hit& a, const Hit& b);
// Stable sort by hitOrderLess.
void sortHits(std::vector<Hit>& hits);

}  // namespace velkin
