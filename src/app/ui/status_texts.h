#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "app/jobs/scan_job.h"
#include "core/scan/scanner.h"

namespace velkin::app {

// What the window says of its jobs, as words alone: the footer's progress lines and the move
// sheet's question. Kept apart so that they are checked without a window.

// A header's warning for an app that runs now.
inline const QString kRunningWarning = QStringLiteral("Running");

// "Scanning Moorhen.app (2 of 3): 12 items, 1.2 MB".
QString scanningText(const ScanJob::Progress& p);
// "Looking for leftovers of deleted apps: 12 items, 1.2 MB".
QString orphansText(const ScanProgress& p);
// What a move of leftovers left in place because it gained an owner; empty when nothing did.
QString ownedText(const QStringList& owned);
// Where the apps in a Trash would be listed, when privacy protection keeps the Trash closed.
inline constexpr const char* kTrashRefusedNotice =
    "Velkin could not look in the Trash, so the apps you moved there are not listed: allow it "
    "Full Disk Access in the Privacy & Security settings.";
// The same once the Trash may be looked in.
inline constexpr const char* kTrashReadable =
    "Velkin may look in the Trash now: find the leftovers again to list the apps in it.";
// "Leftovers of 7 removed apps", "Leftovers of 1 removed app".
QString leftoversHeadingText(qint64 apps);
// "1 item", "1,204 items".
QString pluralText(qint64 n, const char* one, const char* many);
// The pre-move sheet's question: `dropped` apps counted, leftovers named by their identifiers.
QString moveQuestionText(qint64 dropped, const QStringList& identifiers, size_t items,
                         int64_t bytes);
// Said first on the sheet when the filter hides ticked items, which stay: "5 ticked items are
// hidden by the filter and will stay.", then a blank line; empty when none is hidden.
QString hiddenTickedText(size_t hidden);
// What a move with nothing ticked and shown says, and why when ticked items are hidden.
QString nothingTickedText(size_t hidden);
// The sheet's second line: how to undo, after a warning when some of the apps run.
QString moveSheetInfo(const QStringList& running);
// The sheet's word on the items only an administrator can move, `canAsk` when something on the
// system can ask for the approval: "3 items belong to the system: macOS will ask for an
// administrator's approval". Empty for none.
QString administratorText(size_t items, bool canAsk);

}  // namespace velkin::app
