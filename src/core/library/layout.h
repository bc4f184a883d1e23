#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velkin {

// What a find is, in display order: the order of the enumerators is the order of the list.
// Tool: a command-line tool outside the Libraries (/usr/local/bin); Setting: a file of the
// system's settings (/private/etc/paths.d); Receipt: a package receipt, so that macOS forgets
// the package; HomebrewRecord: a cask's Caskroom folder, so that Homebrew forgets the cask.
enum class FindKind : uint8_t {
    App,
    Prefs,
    Support,
    Container,
    Cache,
    Log,
    Helper,
    Tool,
    Setting,
    Other,
    Receipt,
    HomebrewRecord,
};

// Whose Library a find is in; Bundle is the dropped bundle itself.
enum class FindScope : uint8_t { Bundle, User, System };

// The words the list, velkin-scan's JSON and the move journal use ("Prefs", "User"; "" for
// Bundle). They are stored and printed: never reword them.
const char* label(FindKind kind);
const char* label(FindScope scope);

// The kind as a row shows it: the kind alone for the bundle itself or where there is no scope,
// otherwise "Kind (Scope)", e.g. "Cache (User)". Takes the words, as a journal keeps them.
std::string kindLabel(std::string_view kind, std::string_view scope);

// A folder of a Library that holds apps' entries, and the kind of what is found in it.
struct LibraryFolder {
    std::string_view path;  // relative to the Library
    FindKind kind;
    bool user;    // looked in under the home's Library
    bool system;  // and under the machine's
    // Its entries are named after apps, so the scanner matches every entry's name against the
    // drop's names (the other folders are looked up by exact names only).
    bool byName;
};

// Every folder of a Library the scans look in, each once.
std::span<const LibraryFolder> libraryFolders();

// The kind of what lies at `rel` (a path relative to a Library, cleaned): a bundle is an App,
// else the kind of the Library folder it is in, else Other.
FindKind kindOf(std::string_view rel);

// A folder of a Library that the system makes and many apps and packages put their entries
// into (Application Support, Audio/Plug-Ins/HAL...), or the Library itself (""): never a find
// itself, only entries in it are.
bool isStandardLibraryFolder(std::string_view rel);

// A standard folder, or a folder inside one that the system or many apps share
// (Preferences/ByHost, Application Support/CrashReporter, Caches/com.apple.*, Keychains,
// Mobile Documents...): never a find itself.
bool isSharedLibraryFolder(std::string_view rel);

// Where the list of what is never a find is laid: the scanned system's "/" and the user's home,
// and whether each one's volume ignores case. On such a volume names compare as it compares
// them (composed and case-folded, nameKey), so `~/library` is `~/Library`.
// Whether `path` is `base` or lies below it (both absolute and clean), and then what follows
// `base` in it: "" for `base` itself. A view into `path`.
bool pathBelow(std::string_view path, std::string_view base, std::string_view& rest);

struct ProtectedRoots {
    std::string root;  // cleaned, absolute; empty: no system is looked at
    std::string home;  // cleaned, absolute; empty: none
    bool rootIgnoresCase = false;
    bool homeIgnoresCase = false;
};

// On the list of what is never anything's find, whoever names it (the scanner, a receipt, a
// cask, the orphan scan): the home and its top folders (Documents, Desktop, Downloads,
// Pictures, Music, Movies, Public, Sites, Applications, Library and the few more Homebrew never
// deletes), every dot-file and dot-folder directly in the home, each Library's standard and
// shared folders (isSharedLibraryFolder), what lies in Keychains, the user's iCloud Drive
// (Mobile Documents/com~apple~CloudDocs) and the accounts of CloudStorage, the system volume's
// own folders (/System, /Applications, /Users, /usr/local and its folders, /opt, /private,
// /etc, /var...) and Homebrew's prefix with its folders. `path` is cleaned and absolute.
// `namedExactly`: a cask names this very dot entry of the home, without a pattern, and it is not
// one many programs share (isSharedDotName): then that entry alone is not on the list.
bool isProtectedPath(const ProtectedRoots& roots, std::string_view path,
                     bool namedExactly = false);

// A dot entry of the home that many programs or the user's shell keep (.ssh, .gnupg, .zshrc,
// .config...): never a find, even when named exactly.
bool isSharedDotName(std::string_view name);

}  // namespace velkin
