#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/receipts/installer_find.h"
#include "core/receipts/places.h"

namespace velkin {

// An installed Homebrew cask, from the definition Homebrew keeps in the Caskroom's metadata
// (<Caskroom>/<token>/.metadata/<version>/<timestamp>/Casks/<token>.json). Only that JSON is
// read; a cask defined in Ruby is never run or parsed, and Homebrew is never run.
struct Cask {
    std::string token;
    std::string folder;  // <Caskroom>/<token>
    std::vector<std::string> apps;             // app artifacts: their target names or paths
    std::vector<std::string> zapTrash;         // as written: "~/Library/Caches/x*"
    std::vector<std::string> zapRmdir;
    std::vector<std::string> uninstallDelete;
};

inline constexpr size_t kMaxCaskJsonBytes = 1024 * 1024;
inline constexpr size_t kMaxCasks = 5000;
// Most paths one pattern of a cask expands to.
inline constexpr size_t kMaxCaskMatches = 1000;

// The cask definition in `json` (Homebrew's cask JSON: "token", "artifacts" as a list of
// one-member objects: "app", "zap" with "trash" and "rmdir", "uninstall" with "delete"; a
// member may be a string or a list). Fails on malformed JSON, nesting deeper than 64, or no
// token. Bounded and never throws.
std::expected<Cask, Error> parseCaskJson(std::string_view json);

// The casks installed on the system at `places.root`, under <root>/opt/homebrew/Caskroom and
// <root>/usr/local/Caskroom, read once. Use from one thread at a time.
class CaskIndex {
public:
    explicit CaskIndex(Places places) : places_(std::move(places)) {}

    // The cask that installed the bundle: the bundle (as dropped or as resolved, cleaned) lies
    // in the cask's Caskroom folder, or is one of its app artifacts in /Applications or
    // ~/Applications. Null when none did.
    const Cask* caskOf(const std::vector<std::string>& bundlePaths);

    // The cask's zap trash and rmdir paths and its uninstall delete paths that exist, patterns
    // expanded within the home and the Library folders only; reason "listed by the Homebrew
    // cask <token>". Ticked only within the home and the Library folders. An rmdir folder is
    // taken, as Homebrew removes it, only while it holds nothing but what the cask lists; what
    // lies in another find is left to that find. Never a standard folder, the bundle or a
    // folder above it, never a package receipt.
    std::vector<InstallerFind> finds(const Cask& cask,
                                     const std::vector<std::string>& bundlePaths) const;

private:
    void build();
    std::vector<std::string> expand(std::string_view written) const;

    Places places_;
    bool built_ = false;
    std::vector<Cask> casks_;
};

}  // namespace velkin
