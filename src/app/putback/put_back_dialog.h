#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/trash/journal_file.h"
#include "app/putback/runs_model.h"
#include "core/trash/journal_runs.h"
#include "core/trash/put_back.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace velkin::app {

class MessageQueue;
class PutBackItemsModel;
class PutBackJob;
class Worker;

// "Put Back…": the recent runs of the mover (when, how many items, their size, how many are
// still in the Trash); for the chosen run, its items with tick boxes, as in the results list;
// "Put Back Selected" renames the ticked ones back where they came from on a thread of its own
// and ends with a summary dialog. It cannot be closed while a put back runs, except through
// abandon().
class PutBackDialog : public QDialog {
    Q_OBJECT

public:
    // `requestAccess` is asked on the put back's own thread, as the mover asks.
    PutBackDialog(JournalFile journal, FolderAccessRequest requestAccess,
                  QWidget* parent = nullptr);
    // Stops a put back still running and waits for it a little at most (Worker::kJoinLimit).
    ~PutBackDialog() override;
    // How a put back asks for an administrator's approval (PutBackOptions::elevation).
    void setElevation(std::optional<privileged::Elevation> elevation)
    {
        elevation_ = std::move(elevation);
    }

    // Reads the journal again and checks its items on disk, on a worker, then shows the runs.
    void showRuns();
    // Whether the journal is being read.
    bool reading() const { return reader_ != nullptr; }
    // Shows the items of the run in row `row` of the runs list.
    void showItems(int row);
    // Puts the ticked items back.
    void putBackSelected();
    // Starts the jobs the items' move stopped and registers their bundles again; may be null.
    void setServices(ServiceControl* services) { services_ = services; }

    bool busy() const { return job_ != nullptr; }
    // The apps (MovedItem::app) of the items this view put back so far, each once.
    const std::vector<std::string>& appsPutBack() const { return appsPutBack_; }
    // Whether the journal lists any run.
    bool hasRuns() const;

    // For a window that is closing: stops a put back still running (after the item in hand,
    // giving up a folder chooser open for it), shows no summary for it, and closes the dialog.
    void abandon();

signals:
    // A put back ended and its summary is open.
    void putBackFinished();
    // The runs are read and shown (also after a put back).
    void runsShown();

public slots:
    void reject() override;

private:
    ServiceControl* services_ = nullptr;
    void onFinished(const PutBackOutcome& outcome);
    void runsRead(std::expected<std::vector<JournalRun>, Error> runs,
                  std::vector<RunsModel::Row> rows, const QString& unsettled);
    void setBusy(bool busy);

    JournalFile journal_;
    FolderAccessRequest requestAccess_;
    std::optional<privileged::Elevation> elevation_;
    std::string shownRun_;
    std::vector<std::string> appsPutBack_;

    RunsModel* runs_ = nullptr;
    PutBackItemsModel* items_ = nullptr;
    std::unique_ptr<PutBackJob> job_;
    std::unique_ptr<Worker> reader_;
    // The run to show again once the journal is read.
    std::string reopenRun_;
    std::vector<uint64_t> reopenUnticked_;  // the user's unticks, kept across the reopening
    bool abandoned_ = false;
    MessageQueue* messages_ = nullptr;

    QStackedWidget* pages_ = nullptr;
    QTreeView* runsView_ = nullptr;
    QLabel* runsNote_ = nullptr;
    QLabel* unsettledNote_ = nullptr;  // why moves are not settled yet
    QPushButton* privacyButton_ = nullptr;  // on the Mac, when the Trash cannot be listed
    QListView* itemsView_ = nullptr;
    QLabel* runTitle_ = nullptr;
    QPushButton* showItemsBtn_ = nullptr;
    QPushButton* closeBtn_ = nullptr;
    QPushButton* backBtn_ = nullptr;
    QPushButton* selectAllBtn_ = nullptr;
    QPushButton* selectNoneBtn_ = nullptr;
    QLabel* totals_ = nullptr;
    QPushButton* putBackBtn_ = nullptr;
};

}  // namespace velkin::app
