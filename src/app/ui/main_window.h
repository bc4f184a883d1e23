#pragma once

#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/app_checks.h"
#include "app/ui/app_watcher.h"
#include "app/ui/login_items_note.h"
#include "app/ui/quit_and_move.h"
#include "app/prune.h"
#include "app/jobs/move_job.h"
#include "app/jobs/orphan_job.h"
#include "app/jobs/scan_job.h"
#include "app/ui/job_state.h"
#include "core/scan/known_apps.h"
#include "core/scan/last_opened.h"
#include "core/scan/orphan_owners.h"
#include "core/scan/scanner.h"
#include "core/settings/exclusions.h"
#include "core/trash/journal_file.h"
#include "core/trash/trash.h"

class QAction;
class QKeyEvent;
class QLabel;
class QListView;
class QMenu;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QToolBar;

namespace velkin::app {

class AppsView;
class GroupedRows;
class HitsModel;
class HitsSortProxy;
class ListFooter;
class MessageQueue;
class PutBackDialog;
class SettingsDialog;
class TrashOffer;
class Worker;

// What the window works with. The program takes the defaults: scans of HOME and /Library, the
// real Trash mover with folder access through the folder-access library, and the move journal
// in the user's configuration folder. Tests set these
// here, so that no window test reads the machine's own Library folders, and stand in for the
// scan or the mover where they must set its pace.
struct Backend {
    ScanRoots roots = defaultScanRoots();
    // Scans one bundle in place of the drop's own Scanner over `roots` (DropOptions::scanOne);
    // when empty, each drop gets a Scanner of its own.
    ScanFunction scan;
    // Where the leftovers of deleted apps are looked for, and the apps that may own them; also
    // the system's own apps.
    ScanRoots orphanRoots = defaultOrphanRoots();
    // Finds those leftovers over `orphanRoots`; when empty, scanOrphans. Ownership is decided
    // again over `orphanRoots` just before they move.
    OrphanFunction orphanScan;
    // The Trash folders whose apps that search lists first, each scanned as a drop; when empty,
    // the `orphanRoots` home's .Trash and each mounted volume's .Trashes/<uid>.
    std::function<std::vector<std::string>()> trashes;
    // The copies of apps the system knows elsewhere (Launch Services on the Mac), which own
    // leftovers as the installed apps do; tests stand in for it.
    KnownApps knownApps = systemKnownApps();
    TrashMover mover = defaultTrashMover();
    // Given to every move (folder access); the window adds progress and stop. Its folder access
    // serves the put back too.
    MoveOptions moveOptions = defaultMoveOptions();
    // Where each move is recorded, one run per move, and what "Put Back…" lists; when there is
    // none, moves still happen and say that they cannot be undone.
    std::expected<JournalFile, Error> journal = defaultJournal();
    // Asks for bundles to open (Open…, Cmd+O) and hands them to `done`, which is not called
    // when the user cancels. The program shows a file dialog; tests answer for the user.
    std::function<void(QWidget* parent, std::function<void(const QStringList&)> done)>
        chooseApps = defaultAppChooser();
    // Which apps are protected or running; tests stand in for the machine.
    AppChecks checks = defaultAppChecks();
    // How long "Quit and Move" waits for the apps to end.
    std::chrono::milliseconds quitWait{10000};
    // Read after a move for what macOS still lists of the moved apps; empty: not looked at.
    std::string backgroundStoreDir = defaultBackgroundStoreDir();
    // "Open Login Items Settings" in that summary; empty: no such button.
    std::function<void()> openLoginItems = defaultOpenLoginItems();
    // What is never listed (core/settings/exclusions), read at start and written at each
    // change; empty: nothing is kept off and the list offers no "Never List".
    std::string settingsFile = defaultSettingsPath().value_or(std::string());
    // Asks where Export… writes the list and hands the file to `done`, not called on cancel.
    std::function<void(QWidget* parent, std::function<void(const QString&)> done)>
        chooseExportFile = defaultExportChooser();
    // When the installed apps were last opened; empty: the system's way, over `roots.home`.
    LastOpenedLookup lastOpened;
    // While the window is open it watches the folders of apps among `orphanRoots`'s (the
    // system's own aside) and offers what an app removed from them left.
    bool watchApps = true;
    // The wait, after an app left them, for its new copy of an update (AppWatcher::Grace);
    // empty: a few seconds on a timer. Tests end it themselves.
    AppWatcher::Grace appGoneGrace;

    // A window-modal file dialog that picks .app bundles, several at once.
    static std::function<void(QWidget*, std::function<void(const QStringList&)>)>
    defaultAppChooser();
    // A window-modal save dialog for a .json file.
    static std::function<void(QWidget*, std::function<void(const QString&)>)>
    defaultExportChooser();
};

// The program's one window: header, drop prompt with Open…, results grouped by app, the totals
// line with the filter, note and buttons. Bundles dropped, opened (Open…, Cmd+O, the Dock,
// the command line) are scanned and added to the list, an app already listed is scanned again
// in place; "Select all" and "Select none" tick or untick every result shown, "Move Selected to
// Trash" moves the ticked ones after a sheet that says what will go, "Put Back…" undoes moves.
// "Find Leftovers of Deleted Apps…" lists what no installed app owns, in groups of their own
// named by identifier; a new search replaces them, drops still add apps beside them.
// Scans and moves run on a worker, one job at a time, while the window stays responsive and
// shows their progress; Cancel (or Esc) stops them. Every handler runs on the UI thread;
// dialogs never block them.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(Backend backend = {}, QWidget* parent = nullptr);
    // Stops a job still running and waits for its worker a little at most (Worker::kJoinLimit).
    ~MainWindow() override;

    // Which job is running, or winding down after Cancel.
    JobState jobState() const;
    // Whether a scan or a move is running, or winding down after Cancel.
    bool busy() const { return jobState() != JobState::Idle; }
    // The Put Back view while it is open.
    PutBackDialog* putBackDialog() const;
    // The sheet before a move, while it is open.
    QMessageBox* moveSheet() const;
    // The context menu of the list's rows, while it is open.
    QMenu* contextMenu() const;
    // The installed apps, the window's first page (window_apps).
    AppsView* appsView() const;

    // Scans these bundles as a drop of them would: from the command line, the Dock, Open….
    void openApps(const QStringList& paths);
    // Shows the context menu of the list's row at `pos` (in the list's viewport).
    void showContextMenu(const QPoint& pos);
    // The Settings window (what is never listed) while it is open.
    SettingsDialog* settingsDialog() const;
    // What Copy List puts on the clipboard and Export… writes: the rows the filter shows, by
    // app (window_keep).
    QString listText() const;
    std::string listJson() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The close intercept: stops the background pass and any job, then lets the window close.
    void closeEvent(QCloseEvent* event) override;
    // Bundles handed over by the system (QEvent::FileOpen) arrive at the application.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Esc stops a running job, as the Cancel button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeUI();
    // The installed apps' page, listing from `backend_.roots` (window_apps).
    QWidget* makeAppsPage();
    void showAppsPage();
    // A scan's results are what the window shows from its start: the placeholder until then.
    void leaveAppsPage();
    // What belongs to the results list shows unless the apps page does; coming back to that
    // page lists the apps anew, since a move may have taken some.
    void syncAppsPage();
    void listApps();
    // Cmd+F: the apps' search field on their page, else the results' filter.
    void focusSearch();
    void showList(bool show);
    // The toolbar: the compact header on the left, the filter at the top right, where Mac
    // users look for it (window_layout).
    void buildToolbar();
    // The big header while nothing is listed, the toolbar's one line once results are.
    void setCompactHeader(bool compact);
    // "N of M shown" while the filter has text.
    void updateShownCount();
    // The notice of folders privacy protection refused; empty hides it.
    void setPrivacyNotice(const QString& text);
    // When the app is active again: whether those folders may be read now.
    void recheckPrivacy();

    void onDrop(const QStringList& paths);
    void onMove();
    void onOpen();
    void onUndo();
    void setShownSelected(bool selected);
    // Whether a row of the model shows through the filter; empty when nothing is filtered.
    std::function<bool(size_t row)> shownRowTest() const;
    // Whether the move button offers itself: idle, no sheet, something ticked.
    bool moveOffered() const;
    // The application, File, Edit, View, Window and Help menus (window_menus).
    void buildMenus(QAction* findAction);
    // Reset, the never-list and the list's export (window_keep): the actions, those of a row's
    // context menu, and what they do.
    void makeKeepActions();
    void addKeepActions(QMenu* menu, const QModelIndex& index);
    void loadExclusions();
    void changeExclusions(const std::function<void(Exclusions&)>& change);
    void dropExcludedRows();
    // The app's bundle identifier: a leftover group's key, else its Info.plist's; may be empty.
    std::string appIdentifier(int app) const;
    // The app of the current row when it is a dropped one (Reset applies), else -1.
    int resettableApp(const QModelIndex& index) const;
    void onReset(int app);
    void onSettings();
    void onExport();
    // The rows Copy List and Export… take: those shown, grouped by app in the list's order.
    std::vector<size_t> listedRows() const;
    // Whether a shortcut of the window would take `key` from the text field `target` has focus.
    bool keepsKeyInField(QObject* target, const QKeyEvent* key) const;
    // The bundles a drop takes, as its scan job planned them: listed, and their facts read.
    void addDroppedApps(const std::vector<DroppedApp>& apps);
    void startFacts(std::vector<std::pair<int, std::string>> apps);
    void onPutBack();
    void onFindOrphans();
    void orphansFound(std::vector<OrphanGroup> found);
    void trashedFound(TrashedScan trashed);
    void orphanScanFinished(bool cancelled);
    // One removed app's group, as the search lists it; returns its app index.
    int listTrashedGroup(TrashedGroup group);
    int listOrphanGroup(OrphanGroup group);
    // The groups of removed apps with rows now, the heading above the list that counts them,
    // and the list scrolled to the first of them.
    int removedAppsListed() const;
    void updateLeftoversHeading();
    void scrollToRemovedApps();
    // The notice of what privacy protection kept the search out of: the Trash, Library folders.
    QString privacyNoticeText() const;
    // The watcher of the folders of apps, and its offer of what a removed app left
    // (window_offer).
    void startWatching();
    void appGone(const WatchedApp& app);
    struct PendingOffer {
        std::optional<TrashedGroup> trashed;  // the app in a Trash, scanned as a drop
        std::optional<OrphanGroup> left;      // else its leftovers, by its identifier
    };
    void offerReady(const QString& name, PendingOffer offer);
    void showOffer();
    // Decides again whose the ticked leftovers are, then moves what is still nobody's.
    void recheckThenMove(std::vector<MoveItem> items);
    // The move's summary, with what macOS still lists of the moved apps.
    void showMoveSummary(const QString& title, QString message, const std::vector<MoveItem>& sent,
                         const MoveOutcome& outcome);
    // "Quit and Move": what belongs to an app that did not quit in time stays.
    void quitThenMove(std::vector<QuitWait::App> apps, std::vector<MoveItem> items);
    void recheckDone(std::vector<MoveItem> items, const std::vector<size_t>& rows,
                     const std::vector<std::string>& owned);
    void onCancel();
    void scanFinished(bool cancelled);
    void startMove(std::vector<MoveItem> items, bool unrecorded);
    void moveFinished(const MoveJob::Result& result);
    // The app's name as the journal keeps it with each item moved.
    std::string appLabel(int app) const;
    // The pre-move sheet's question: dropped apps counted, leftovers named by identifier.
    QString moveQuestion(const std::vector<int>& apps, size_t items, int64_t bytes) const;
    // Whether the running job was told to stop and is winding down.
    bool stopping() const;
    void endJob();
    void updateControls();
    void updateProgress();

    Backend backend_;
    HitsModel* hits_ = nullptr;
    HitsSortProxy* sorted_ = nullptr;
    GroupedRows* grouped_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* bigHeader_ = nullptr;  // the logo, the drop prompt and Open…
    QToolBar* toolbar_ = nullptr;
    QAction* compactHeader_ = nullptr;  // the toolbar's compact header and its Open…
    QAction* spacerAction_ = nullptr;   // between it and the filter
    QLabel* placeholder_ = nullptr;
    // Above the list, once a drop's scan could not look at every installed app.
    QLabel* indexNotice_ = nullptr;
    // Folders of the Library that privacy protection kept the scan out of.
    QLabel* privacyNotice_ = nullptr;
    QWidget* privacyBox_ = nullptr;  // the notice and, on the Mac, "Open Privacy Settings"
    std::vector<std::string> refusedFolders_;  // what the notice speaks of
    std::vector<std::string> refusedTrashes_;  // the Trash folders it speaks of
    // "Leftovers of 7 removed apps", above the list while such groups are listed.
    QLabel* leftoversHeading_ = nullptr;
    QStackedWidget* center_ = nullptr;
    AppsView* appsView_ = nullptr;
    QPushButton* appsBtn_ = nullptr;  // between the apps page and the results
    QAction* appsAction_ = nullptr;   // the same, for the compact header
    QAction* filterAction_ = nullptr;  // the toolbar's place of the results' filter
    bool appsShown_ = true;  // the apps page was the one shown when last looked
    bool resultsHidden_ = false;  // results kept behind the apps page, their keys off
    ListFooter* footer_ = nullptr;
    QPushButton* selectAllBtn_ = nullptr;
    QPushButton* selectNoneBtn_ = nullptr;
    QPushButton* moveBtn_ = nullptr;
    QPushButton* putBackBtn_ = nullptr;
    QPushButton* openBtn_ = nullptr;
    QPushButton* orphansBtn_ = nullptr;
    QAction* orphansAction_ = nullptr;
    QAction* putBackAction_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* moveAction_ = nullptr;
    QAction* selectAllAction_ = nullptr;
    QAction* undoAction_ = nullptr;
    QAction* selectNoneAction_ = nullptr;
    QPointer<QMessageBox> sheet_;
    QPointer<QObject> quitting_;  // "Quit and Move" waiting for the apps to end
    QPointer<QMenu> menu_;
    QAction* resetAction_ = nullptr;
    QAction* copyListAction_ = nullptr;
    QAction* exportAction_ = nullptr;
    QAction* settingsAction_ = nullptr;
    QPointer<SettingsDialog> settings_;
    QStringList pendingOpen_;
    MessageQueue* messages_ = nullptr;
    AutoPrune* prune_ = nullptr;
    QTimer progressTimer_;

    std::unique_ptr<ScanJob> scanJob_;
    std::unique_ptr<MoveJob> moveJob_;
    std::unique_ptr<OrphanJob> orphanJob_;
    // Deciding ownership again before a move of leftovers.
    std::unique_ptr<Worker> recheck_;
    // The groups of leftovers, by app index; their app path is the identifier.
    std::unordered_set<int> orphanApps_;
    // The identifier each leftover listed is named for, by path: a group folds several.
    std::unordered_map<std::string, std::string> orphanIds_;
    // The groups of the apps in a Trash that the last search listed, keyed by bundle path.
    std::unordered_set<int> trashedApps_;
    AppWatcher* watcher_ = nullptr;
    TrashOffer* trashOffer_ = nullptr;
    std::optional<PendingOffer> offered_;
    // Scanning what removed apps left, for the offer.
    std::vector<std::unique_ptr<Worker>> offerScans_;
    // Leftovers that gained an owner before the move, for its summary.
    QStringList ownedNow_;
    // App index of each bundle of the running scan, in drop order.
    std::vector<int> scanApps_;
    // Reading the dropped apps' names, versions and icons.
    std::vector<std::unique_ptr<Worker>> facts_;
    bool movedHere_ = false;
    QPointer<PutBackDialog> putBack_;
    std::vector<MoveItem> moving_;
    std::optional<AutoPrune::Hold> hold_;
    bool closed_ = false;
};

}  // namespace velkin::app
