#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/prune.h"
#include "app/jobs/move_job.h"
#include "app/jobs/scan_job.h"
#include "core/scan/scanner.h"
#include "core/trash/journal_file.h"
#include "core/trash/trash.h"

class QAction;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace velkin::app {

class HitsModel;
class HitsSortProxy;
class ListFooter;
class MessageQueue;
class PutBackDialog;

// What the window works with. The program takes the defaults: scans of HOME and /Library, the
// real Trash mover with folder access through the folder-access library, and the move journal
// in the user's configuration folder. Tests set these
// here, so that no window test reads the machine's own Library folders, and stand in for the
// scan or the mover where they must set its pace.
struct Backend {
    ScanRoots roots = defaultScanRoots();
    // Scans one bundle; when empty, each drop gets a Scanner of its own over `roots`.
    ScanFunction scan;
    TrashMover mover = defaultTrashMover();
    // Given to every move (folder access); the window adds progress and stop. Its folder access
    // serves the put back too.
    MoveOptions moveOptions = defaultMoveOptions();
    // Where each move is recorded, one run per move, and what "Put Back…" lists; when there is
    // none, moves still happen and say that they cannot be undone.
    std::expected<JournalFile, Error> journal = defaultJournal();
};

// The program's one window: header, drop prompt, results, the totals line, note and buttons.
// Dropped bundles are scanned, "Select all" and "Select none" tick or untick every result,
// "Move Selected to Trash" moves the ticked ones, "Put Back…" undoes moves. Scans and moves run
// on a worker, one job at a time, while the window stays responsive and shows their progress;
// Cancel (or Esc) stops them. Every handler runs on the UI thread; dialogs never block them.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(Backend backend = {}, QWidget* parent = nullptr);
    // Stops a job still running and waits for its worker a little at most (Worker::kJoinLimit).
    ~MainWindow() override;

    // Whether a scan or a move is running, or winding down after Cancel.
    bool busy() const { return scanJob_ != nullptr || moveJob_ != nullptr; }
    // The Put Back view while it is open.
    PutBackDialog* putBackDialog() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The close intercept: stops the background pass and any job, then lets the window close.
    void closeEvent(QCloseEvent* event) override;
    // Esc stops a running job, as the Cancel button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeUI();
    void showList(bool show);

    void onDrop(const QStringList& paths);
    void onMove();
    void onPutBack();
    void onCancel();
    void scanFinished(bool cancelled);
    void moveFinished(const MoveJob::Result& result);
    void endJob();
    void updateControls();
    void updateProgress();

    Backend backend_;
    HitsModel* hits_ = nullptr;
    HitsSortProxy* sorted_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QStackedWidget* center_ = nullptr;
    ListFooter* footer_ = nullptr;
    QPushButton* selectAllBtn_ = nullptr;
    QPushButton* selectNoneBtn_ = nullptr;
    QPushButton* moveBtn_ = nullptr;
    QPushButton* putBackBtn_ = nullptr;
    QAction* putBackAction_ = nullptr;
    MessageQueue* messages_ = nullptr;
    AutoPrune* prune_ = nullptr;
    QTimer progressTimer_;

    std::unique_ptr<ScanJob> scanJob_;
    std::unique_ptr<MoveJob> moveJob_;
    QPointer<PutBackDialog> putBack_;
    std::vector<MoveItem> moving_;
    std::optional<AutoPrune::Hold> hold_;
    bool closed_ = false;
};

}  // namespace velkin::app
