#pragma once

#include "core/scan/rules/rule_context.h"

namespace velkin {

// The rule families, one file each. Each lists through `ctx` what it finds of the app, every
// entry judged by ctx.judge; the scanner runs them in this order (the first finding of a path
// keeps its kind).

// name_matches.cpp: entries of the Library folders whose name the app claims.
void findByName(RuleContext& ctx);
// identifier_places.cpp: the places named after an identifier or helper label.
void findIdentifierPlaces(RuleContext& ctx);
// byhost.cpp: Preferences/ByHost/<identifier>.<host id>.plist.
void findByHost(RuleContext& ctx);
// groups.cpp: application groups' containers, scripts and defaults.
void findGroups(RuleContext& ctx);
// helpers_jobs.cpp: privileged helpers and launchd jobs by label; launchd jobs by what they run
// or name (findLaunchdJobs, run once the other rules have listed what the jobs may run).
void findHelpers(RuleContext& ctx);
void findLaunchdJobs(RuleContext& ctx);
// reports_logs.cpp: crash reports and executables' logs.
void findCrashReports(RuleContext& ctx);
void findExecutableLogs(RuleContext& ctx);
// vendor_folders.cpp: <Vendor>/<Product> folders and versioned product folders.
void findVendorFolders(RuleContext& ctx);
void findProductFolders(RuleContext& ctx);
// help_books.cpp: Help Viewer's caches of the app's help book.
void findHelpBooks(RuleContext& ctx);
// native_messaging.cpp: browsers' native-messaging manifests for a program in the bundle.
void findNativeMessaging(RuleContext& ctx);
// file_providers.cpp: File Provider, CloudKit and iCloud Drive data of the app's identifiers.
void findFileProviders(RuleContext& ctx);
// plug_ins.cpp: plug-in bundles whose own Info.plist names the app's identifier.
void findPlugIns(RuleContext& ctx);

// Every family above, in order.
void runRules(RuleContext& ctx);

}  // namespace velkin
