// The window's move: the ticked items, the sheet that asks first, the job and its summary.

#include "app/ui/main_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <unistd.h>

#include <unordered_set>

#include "app/results/hits_model.h"
#include "app/ui/message_queue.h"
#include "app/ui/move_selection.h"
#include "app/ui/login_items_note.h"
#include "app/ui/move_summary.h"
#include "app/ui/quit_and_move.h"
#include "app/ui/status_texts.h"
#include "core/privileged/cause.h"

namespace velkin::app {

QMessageBox* MainWindow::moveSheet() const
{
    return sheet_;
}

std::string MainWindow::appLabel(int app) const
{
    const QString name = hits_->appFacts(app).name;
    return (name.isEmpty() ? appDisplayName(hits_->appPath(app)) : name).toStdString();
}

QString MainWindow::moveQuestion(const std::vector<int>& apps, size_t items, int64_t bytes) const
{
    // Leftovers are grouped by identifier, and several may be one app's: they are named, never
    // counted as apps.
    qint64 dropped = 0;
    QStringList identifiers;
    for (const int app : apps) {
        if (orphanApps_.contains(app)) {
            identifiers.append(QString::fromStdString(hits_->appPath(app)));
        } else {
            ++dropped;
        }
    }
    return moveQuestionText(dropped, identifiers, items, bytes);
}

void MainWindow::onMove()
{
    if (busy() || closed_ || sheet_) {
        return;
    }
    MoveSelection ticked = tickedForMove(*hits_, [this](int app) { return appLabel(app); },
                                         shownRowTest());
    std::vector<MoveItem> selected = std::move(ticked.items);
    const std::vector<int>& apps = ticked.apps;
    const int64_t bytes = ticked.bytes;
    if (selected.empty()) {
        messages_->information(QStringLiteral("Nothing selected"), nothingTickedText(ticked.hidden));
        return;
    }

    // An app still running may keep using, or write back, what is moved: asked once more now,
    // since it may have started since the drop.
    QStringList running;
    std::vector<QuitWait::App> quitters;
    for (const int app : apps) {
        if (orphanApps_.contains(app)) {
            continue;  // named by an identifier: no bundle that could run
        }
        const bool runs = backend_.checks.running && backend_.checks.running(hits_->appPath(app));
        hits_->setAppWarning(app, runs ? kRunningWarning : QString());
        if (runs) {
            running.append(hits_->appFacts(app).name);
            quitters.push_back({running.back(), hits_->appPath(app), appLabel(app)});
        }
    }

    auto* sheet = new QMessageBox(this);
    sheet->setObjectName(QStringLiteral("moveSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("Move to Trash"));
    sheet->setIcon(running.isEmpty() ? QMessageBox::Question : QMessageBox::Warning);
    sheet->setText(moveQuestion(apps, selected.size(), bytes));
    QString info = moveSheetInfo(running);
    if (const auto& elevation = backend_.moveOptions.elevation) {
        // A look at each item and its folder, no more: what the mover will send to the helper.
        size_t forAdministrator = 0;
        for (const MoveItem& item : selected) {
            auto needs = privileged::needsAdministrator(item.path, ::geteuid());
            forAdministrator += needs && *needs ? 1 : 0;
        }
        if (QString admin = administratorText(forAdministrator, !elevation->argv.empty());
            !admin.isEmpty()) {
            info = admin + QStringLiteral(".\n\n") + info;
        }
    }
    // Hidden rows are said first: they are what the user cannot see.
    sheet->setInformativeText(hiddenTickedText(ticked.hidden) + info);
    // App names come from their bundles. Qt leaves the informative text's label as it made it
    // (markup when it looks like markup), whatever setTextFormat says.
    sheet->setTextFormat(Qt::PlainText);
    if (auto* label = sheet->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
    QPushButton* move = sheet->addButton(QStringLiteral("Move to Trash"), QMessageBox::AcceptRole);
    move->setObjectName(QStringLiteral("sheetMoveButton"));
    QPushButton* quit = nullptr;
    if (!quitters.empty() && backend_.checks.askToQuit) {
        quit = sheet->addButton(QStringLiteral("Quit and Move"), QMessageBox::AcceptRole);
        quit->setObjectName(QStringLiteral("sheetQuitButton"));
        move->setText(QStringLiteral("Move Anyway"));
    }
    // A bundle with a system extension goes through Finder's way when the user agrees: only
    // then does macOS remove the extension with the app.
    std::unordered_set<std::string> extensionBundles;
    QStringList extensionApps;
    if (backend_.moveOptions.finderRecycle) {
        for (const int app : apps) {
            if (!orphanApps_.contains(app) && hits_->appFacts(app).systemExtension) {
                extensionBundles.insert(hits_->appPath(app));
                extensionApps.append(hits_->appFacts(app).name);
            }
        }
    }
    QCheckBox* throughFinder = nullptr;
    if (!extensionApps.isEmpty()) {
        throughFinder = new QCheckBox(
            QStringLiteral("Move %1 through Finder, so that macOS also removes its system "
                           "extension")
                .arg(extensionApps.join(QStringLiteral(", "))),
            sheet);
        throughFinder->setObjectName(QStringLiteral("sheetThroughFinder"));
        throughFinder->setChecked(true);
        sheet->setCheckBox(throughFinder);
    }
    QPushButton* cancel = sheet->addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("sheetCancelButton"));
    sheet->setDefaultButton(quit != nullptr ? quit : move);
    sheet->setEscapeButton(cancel);
    connect(sheet, &QMessageBox::finished, this,
            [this, sheet, move, quit, throughFinder, quitters = std::move(quitters),
             extensionBundles = std::move(extensionBundles),
             selected = std::move(selected)]() mutable {
                sheet_ = nullptr;
                if (throughFinder != nullptr && throughFinder->isChecked()) {
                    for (MoveItem& item : selected) {
                        item.throughFinder = extensionBundles.contains(item.path);
                    }
                }
                if (sheet->clickedButton() == move && !closed_) {
                    recheckThenMove(std::move(selected));
                } else if (quit != nullptr && sheet->clickedButton() == quit && !closed_) {
                    quitThenMove(std::move(quitters), std::move(selected));
                } else {
                    updateControls();
                }
            });
    sheet_ = sheet;
    updateControls();
    sheet->open();
}

void MainWindow::quitThenMove(std::vector<QuitWait::App> apps, std::vector<MoveItem> items)
{
    const auto limit = backend_.quitWait;
    quitting_ = new QuitWait(
        std::move(apps), backend_.checks, limit,
        [this, limit, items = std::move(items)](const std::vector<QuitWait::App>& still) mutable {
            quitting_->deleteLater();
            quitting_ = nullptr;
            if (closed_) {
                return;
            }
            std::vector<MoveItem> rest = withoutApps(std::move(items), still);
            if (!still.empty()) {
                messages_->information(QStringLiteral("Quit and Move"), notQuitText(still, limit));
            }
            if (!rest.empty()) {
                recheckThenMove(std::move(rest));
            } else {
                updateControls();
            }
        },
        this);
    updateControls();
}

void MainWindow::startMove(std::vector<MoveItem> items, bool unrecorded)
{
    if (busy() || closed_) {
        return;
    }
    // The list stays as it is until the outcome is counted against it: no tick changes and no
    // background pass thins it meanwhile.
    hits_->setLocked(true);
    hold_.emplace(*prune_);
    moving_ = items;
    movedHere_ = true;
    MoveOptions options = backend_.moveOptions;
    options.moveUnrecorded = unrecorded;
    MoveJob::Events events;
    events.finished = [this](const MoveJob::Result& result) { moveFinished(result); };
    moveJob_ = std::make_unique<MoveJob>(std::move(items), backend_.mover, std::move(options),
                                         backend_.journal, std::move(events));
    updateControls();
    updateProgress();
}

void MainWindow::moveFinished(const MoveJob::Result& result)
{
    moveJob_.reset();
    std::vector<MoveItem> sent = std::move(moving_);
    moving_.clear();
    hits_->setLocked(false);
    const MoveOutcome& outcome = result.outcome;
    if (outcome.recordRefused && outcome.moved.empty()) {
        // Nothing moved: the user decides whether to move what cannot be put back.
        hold_.reset();
        endJob();
        if (!closed_) {
            messages_->question(
                QStringLiteral("Velkin"), cannotRecordText(outcome.recordRefused),
                QStringLiteral("Cancel"), QStringLiteral("Move Anyway"),
                [this, sent = std::move(sent)](bool anyway) mutable {
                    if (anyway && !busy() && !closed_) {
                        startMove(std::move(sent), true);
                    }
                });
        }
        return;
    }
    const MoveSummary summary = summarizeMove(hits_->hits(), sent, outcome);
    hits_->keepRows(summary.keep);
    hold_.reset();
    if (!closed_) {
        showMoveSummary(summary.title, summary.message + ownedText(ownedNow_), sent, outcome);
    }
    ownedNow_.clear();
    showList(!hits_->hits().empty());
    endJob();
}

void MainWindow::showMoveSummary(const QString& title, QString message,
                                 const std::vector<MoveItem>& sent, const MoveOutcome& outcome)
{
    // Bounded read (a few MB at most) of what macOS still lists of the moved apps.
    const StillListed listed = backend_.backgroundStoreDir.empty()
                                   ? StillListed{}
                                   : stillListed(backend_.backgroundStoreDir,
                                                 movedApps(sent, outcome));
    if (const QString note = loginItemsNote(listed); !note.isEmpty()) {
        message += QStringLiteral("\n\n") + note;
    }
    if (listed.names.empty() || !backend_.openLoginItems) {
        messages_->information(title, message);
        return;
    }
    messages_->question(title, message, QStringLiteral("OK"),
                        QStringLiteral("Open Login Items Settings"),
                        [open = backend_.openLoginItems](bool yes) {
                            if (yes) {
                                open();
                            }
                        });
}

}  // namespace velkin::app
