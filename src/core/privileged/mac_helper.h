#pragma once

namespace velkin::privileged {

// How the app and the helper find and trust each other on the Mac: the helper is a launchd
// daemon inside the bundle (Contents/Library/LaunchDaemons/<kMacHelperPlist>, registered with
// SMAppService), reached over XPC at its Mach service; each side checks the other's code
// signature before a word is exchanged; and each move carries an authorization of the right
// below, which the app obtains with the system's own prompt and the helper checks without one.

inline constexpr const char* kMacHelperService = "org.velkin.helper";
inline constexpr const char* kMacHelperPlist = "org.velkin.helper.plist";
inline constexpr const char* kMacAppIdentifier = "com.quillmoor.Velkin";
inline constexpr const char* kMacAdminRight = "system.privilege.admin";

#ifndef VELKIN_TEAM_ID
#define VELKIN_TEAM_ID ""
#endif

// Code requirements in the system's requirement language: signed by Apple's chain for
// developers, with this identifier and, in a build that names its team, that team.
inline constexpr const char* kMacAppRequirement =
    sizeof(VELKIN_TEAM_ID) > 1
        ? "anchor apple generic and identifier \"com.quillmoor.Velkin\" and "
          "certificate leaf[subject.OU] = \"" VELKIN_TEAM_ID "\""
        : "anchor apple generic and identifier \"com.quillmoor.Velkin\"";
inline constexpr const char* kMacHelperRequirement =
    sizeof(VELKIN_TEAM_ID) > 1
        ? "anchor apple generic and identifier \"org.velkin.helper\" and "
          "certificate leaf[subject.OU] = \"" VELKIN_TEAM_ID "\""
        : "anchor apple generic and identifier \"org.velkin.helper\"";

}  // namespace velkin::privileged
