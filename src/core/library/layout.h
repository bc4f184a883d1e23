#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velkin {

// What a find is, in display order: the order of the enumerators is the order of the list.
enum class FindKind : uint8_t { App, Prefs, Support, Container, Cache, Log, Helper, Other };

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

}  // namespace velkin
