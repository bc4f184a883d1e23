#pragma once

#include <QMainWindow>
#include <QStringList>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/scan/scanner.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace velkin::app {

class AutoPrune;
class HitsModel;
class MessageQueue;

// Moves paths into the Trash; returns the paths the system still refused.
using TrashMover =
    std::function<std::expected<std::vector<std::string>, Error>(const std::vector<std::string>&)>;

// moveToTrash, asking for folder access through the folder-access library when refused.
TrashMover defaultTrashMover();

// What the window works with. The program takes the defaults: scans of HOME and /Library, and
// the real Trash mover. Tests set both here, so that no window test reads the machine's own
// Library folders.
struct Backend {
    ScanRoots roots = defaultScanRoots();
    TrashMover mover = defaultTrashMover();
};

// The program's one window: header, drop prompt, results, note and the two buttons. Dropped
// bundles are scanned, "Select all" ticks every result, "Move Selected to Trash" moves the ticked
// ones. Every handler runs on the UI thread; dialogs never block them.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(Backend backend = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The close intercept: stops the background pass, then lets the window close.
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* makeUI();
    void showList(bool show);

    void onDrop(const QStringList& paths);
    void onSelectAll();
    void onMove();

    Backend backend_;
    HitsModel* hits_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QStackedWidget* center_ = nullptr;
    MessageQueue* messages_ = nullptr;
    AutoPrune* prune_ = nullptr;
};

}  // namespace velkin::app
