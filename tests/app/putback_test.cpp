// The Put Back view on its own, offscreen, against a fixture home whose journal holds real moves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTreeView>
#include <atomic>
#include <future>
#include <memory>

#include "app/results/grouped_rows.h"
#include "app/results/hits_delegate.h"
#include "app/results/hits_model.h"
#include "app/putback/put_back_dialog.h"
#include "app/putback/put_back_summary.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/trash/journal_runs.h"
#include "core/trash/run_journal.h"
#include "core/trash/trash.h"
#include "fixture.h"
#include "window_driver.h"
#include "common/move_paths.h"

using velkin::JournalFile;
using velkin::app::GroupedRows;
using velkin::app::HitsModel;
using velkin::app::PutBackDialog;
using velkin::testing::closeDialogs;
using velkin::testing::FixtureHome;
using velkin::testing::Shown;

namespace {

Shown info(const QString& title, const QString& text)
{
    return {title, text, QMessageBox::Information};
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
}

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(path.toUtf8().constData(), &st) == 0;
}

}  // namespace

class PutBackViewTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listsRunsAndTheirItems();
    void summaryNamesTenItemsByApp();
    void putsBackTheTickedItems();
    void finishedRunsAreNotOffered();
    void groupsItemsByApp();
    void summarySaysWhatStayedAndWhy();
    void journalThatCannotBeReadIsSaid();
    void staysOpenWhileAPutBackAsksForAccess();
    void declinedFolderIsAskedForOnceAndSaid();
    void namesShowAsPlainText();
    void trashThatCannotBeLookedIntoIsSaid();
    void offersWhatOnlyTheTrashStillKnows();

private:
    // Writes `content` at `rel` under home and returns the path.
    QString file(const QString& rel, const QByteArray& content);
    // Moves the paths into the Trash as one run, recording each move; returns the Trash paths.
    QStringList moveRun(const QStringList& paths, const std::string& app = {});
    // One run whose items were listed for the apps given beside them.
    QStringList moveRun(const std::vector<std::pair<QString, std::string>>& items);
    void makeDialog(velkin::FolderAccessRequest request = {});
    void waitRead();
    QTreeView* runsView() { return dialog_->findChild<QTreeView*>(QStringLiteral("runsView")); }
    QListView* itemsView() { return dialog_->findChild<QListView*>(QStringLiteral("itemsView")); }
    QAbstractItemModel* items() { return itemsView()->model(); }
    void click(const char* name)
    {
        dialog_->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }
    // Clicks "Put Back Selected" and waits for the put back to end.
    void putBack();

    std::unique_ptr<FixtureHome> fixture_;
    std::unique_ptr<JournalFile> journal_;
    std::unique_ptr<PutBackDialog> dialog_;
};

void PutBackViewTest::init()
{
    fixture_ = std::make_unique<FixtureHome>();
    QVERIFY(fixture_->isValid());
    journal_ = std::make_unique<JournalFile>(*JournalFile::defaultPath());
}

void PutBackViewTest::cleanup()
{
    dialog_.reset();
    journal_.reset();
    fixture_.reset();
    velkin::sysfs::testing::reset();
}

QString PutBackViewTest::file(const QString& rel, const QByteArray& content)
{
    const QString path = QDir(fixture_->home()).filePath(rel);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(content);
    }
    return path;
}

QStringList PutBackViewTest::moveRun(const QStringList& paths, const std::string& app)
{
    std::vector<std::pair<QString, std::string>> items;
    for (const QString& p : paths) {
        items.emplace_back(p, app);
    }
    return moveRun(items);
}

QStringList PutBackViewTest::moveRun(const std::vector<std::pair<QString, std::string>>& items)
{
    std::vector<velkin::MoveItem> list;
    for (const auto& [p, app] : items) {
        list.push_back({.path = p.toStdString(),
                        .kind = "Prefs",
                        .scope = "User",
                        .sizeBytes = QFileInfo(p).size(),
                        .app = app});
    }
    velkin::RunJournal run(*journal_);
    const velkin::MoveOutcome out = velkin::moveToTrash(list, {.journal = &run});
    if (out.ended || out.moved.size() != list.size() || out.journalError) {
        qWarning("not every item moved and was recorded: %s",
                 (out.ended ? out.ended : out.journalError).message().c_str());
        return {};
    }
    auto runs = velkin::readRuns(*journal_);
    const velkin::JournalRun* recorded = runs ? runs->find(run.run()) : nullptr;
    QStringList moved;
    if (recorded != nullptr) {
        for (const velkin::JournalRecord& r : recorded->items) {
            moved.append(QString::fromStdString(r.item.trashPath));
        }
    }
    return moved;
}

void PutBackViewTest::makeDialog(velkin::FolderAccessRequest request)
{
    dialog_ = std::make_unique<PutBackDialog>(*journal_, std::move(request));
    dialog_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
    waitRead();
}

void PutBackViewTest::waitRead()
{
    QTRY_VERIFY_WITH_TIMEOUT(!dialog_->reading(), 30000);
}

void PutBackViewTest::putBack()
{
    QSignalSpy done(dialog_.get(), &PutBackDialog::putBackFinished);
    click("putBackButton");
    QVERIFY(done.wait(30000));
    waitRead();
}

void PutBackViewTest::listsRunsAndTheirItems()
{
    const QStringList first =
        moveRun({file("Library/Preferences/a.plist", "aaaa"), file("Library/Caches/b", "bb"),
                 file("Library/Logs/c.log", "c")});
    moveRun({file("Library/Preferences/later.plist", "later")}, "Tidewater Notes");
    QVERIFY(QFile::remove(first[1]));  // emptied from the Trash meanwhile
    makeDialog();

    QAbstractItemModelTester runsTester(runsView()->model());
    QAbstractItemModelTester itemsTester(items());
    QAbstractItemModel* runs = runsView()->model();
    QCOMPARE(runs->rowCount(), 2);
    const auto cell = [&](int row, int column) {
        return runs->index(row, column).data().toString();
    };
    // Newest first: what, items, size, still in the Trash.
    QCOMPARE((QStringList{cell(0, 1), cell(0, 2), cell(0, 3), cell(0, 4)}),
             (QStringList{"Tidewater Notes", "1", "5 B", "1"}));
    QCOMPARE((QStringList{cell(1, 1), cell(1, 2), cell(1, 3), cell(1, 4)}),
             (QStringList{"a.plist and 2 more", "3", "7 B", "2"}));

    runsView()->setCurrentIndex(runs->index(1, 0));
    click("showItemsButton");
    QVERIFY(itemsView()->isVisible());
    // Under one header, as the run names no app: its count, size and what is left in the Trash.
    QCOMPARE(items()->rowCount(), 4);
    const auto row = [&](int r, int role) { return items()->index(r, 0).data(role); };
    QVERIFY(row(0, GroupedRows::IsHeaderRole).toBool());
    QCOMPARE(row(0, HitsModel::AppNameRole).toString(), QStringLiteral("Other items"));
    QCOMPARE(row(0, GroupedRows::AppSummaryRole).toString(),
             QStringLiteral("3 items, 7 B, 2 in the Trash"));
    QCOMPARE(row(1, HitsModel::NameRole).toString(), QStringLiteral("a.plist"));
    QCOMPARE(row(1, HitsModel::KindTextRole).toString(), QStringLiteral("Preferences (User)"));
    QCOMPARE(row(1, HitsModel::SizeTextRole).toString(), QStringLiteral("4 B"));
    QCOMPARE(row(1, Qt::ToolTipRole).toString(),
             QDir(fixture_->home()).filePath(QStringLiteral("Library/Preferences/a.plist")) +
                 QStringLiteral("\nIn the Trash as a.plist"));
    // A click on the path shows the item where it is now.
    QCOMPARE(row(1, HitsModel::PathRole).toString(), first[0]);
    QCOMPARE(row(1, Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    // What is gone from the Trash says so and cannot be ticked.
    QCOMPARE(row(2, HitsModel::NameRole).toString(),
             QStringLiteral("b \u2014 no longer in the Trash"));
    QCOMPARE(row(2, Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    QVERIFY(!(items()->flags(items()->index(2, 0)) & Qt::ItemIsEnabled));
    QVERIFY(!items()->setData(items()->index(2, 0), Qt::Checked, Qt::CheckStateRole));

    click("backButton");
    waitRead();
    QVERIFY(runsView()->isVisible());
    QVERIFY(runsView()->currentIndex().row() == 0);
}

void PutBackViewTest::putsBackTheTickedItems()
{
    const QString a = file("Library/Preferences/a.plist", "aaaa");
    const QString b = file("Library/Application Support/Example/state.json", "{}");
    const QString c = file("Library/Logs/c.log", "c");
    const QStringList moved = moveRun({a, b, c});
    makeDialog();
    click("showItemsButton");

    QVERIFY(items()->setData(items()->index(3, 0), Qt::Unchecked, Qt::CheckStateRole));
    putBack();
    QCOMPARE(closeDialogs(dialog_.get()), (QList<Shown>{info("Done", "Put back 2 items (6 B).")}));
    QCOMPARE(readAll(a), QStringLiteral("aaaa"));
    QCOMPARE(readAll(b), QStringLiteral("{}"));
    QVERIFY(!exists(c));
    QVERIFY(exists(moved[2]));

    // The run stays in view, as the disk has it now.
    QVERIFY(itemsView()->isVisible());
    QCOMPARE(items()->index(1, 0).data(HitsModel::NameRole).toString(),
             QStringLiteral("a.plist \u2014 put back"));
    // The user's ticks stay: what was left out is still left out.
    QCOMPARE(items()->index(3, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    auto runs = velkin::readRuns(*journal_);
    QVERIFY(runs);
    QCOMPARE(runs->runs[0].count(velkin::ItemState::PutBack), size_t(2));

    // "Select all" ticks only what can still go back; with nothing ticked nothing is tried.
    QVERIFY(items()->setData(items()->index(3, 0), Qt::Unchecked, Qt::CheckStateRole));
    click("putBackButton");
    QCOMPARE(
        closeDialogs(dialog_.get()),
        (QList<Shown>{info("Nothing selected", "Please select at least one item to put back.")}));
    click("selectAllButton");
    QCOMPARE(items()->index(1, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    putBack();
    QCOMPARE(closeDialogs(dialog_.get()), (QList<Shown>{info("Done", "Put back 1 item (1 B).")}));
    QCOMPARE(readAll(c), QStringLiteral("c"));

    // With everything back the run is marked and not offered again.
    QVERIFY(runsView()->isVisible());
    QCOMPARE(runsView()->model()->index(0, 1).data().toString(),
             QStringLiteral("a.plist and 2 more \u2014 All put back"));
    QVERIFY(!dialog_->findChild<QPushButton*>(QStringLiteral("showItemsButton"))->isEnabled());
    emit runsView()->activated(runsView()->model()->index(0, 0));
    QVERIFY(runsView()->isVisible());
}

// A run's items stand under their apps, in the order the run lists them, the ones listed for
// no app last; an app's tick ticks its items and shows theirs.
void PutBackViewTest::groupsItemsByApp()
{
    const QStringList moved = moveRun({{file("Library/Preferences/a.plist", "aaaa"), "Alpha"},
                                       {file("Library/Caches/loose", "l"), ""},
                                       {file("Library/Logs/b.log", "bb"), "Beta"},
                                       {file("Library/Caches/a2", "aa"), "Alpha"},
                                       {file("Library/Caches/b2", "b"), "Beta"}});
    QVERIFY(QFile::remove(moved[4]));  // Beta keeps one item in the Trash
    makeDialog();
    click("showItemsButton");
    QAbstractItemModelTester tester(items());
    QStringList rows;
    for (int r = 0; r < items()->rowCount(); ++r) {
        const QModelIndex at = items()->index(r, 0);
        rows << (at.data(GroupedRows::IsHeaderRole).toBool()
                     ? QStringLiteral("# %1: %2")
                           .arg(at.data(HitsModel::AppNameRole).toString(),
                                at.data(GroupedRows::AppSummaryRole).toString())
                     : at.data(HitsModel::NameRole).toString());
    }
    QCOMPARE(rows, (QStringList{"# Alpha: 2 items, 6 B", "a.plist", "a2",
                                "# Beta: 2 items, 3 B, 1 in the Trash", "b.log",
                                "b2 \u2014 no longer in the Trash", "# Other items: 1 item, 1 B",
                                "loose"}));

    // A click on Alpha's tick unticks both of its items, and nothing else.
    auto* totals = dialog_->findChild<QLabel*>(QStringLiteral("itemsTotals"));
    QCOMPARE(totals->text(), QStringLiteral("4 of 4 selected, 9 B"));
    const auto clickTick = [&](int row) {
        const QRect rect = itemsView()->visualRect(items()->index(row, 0));
        QTest::mouseClick(itemsView()->viewport(), Qt::LeftButton, {},
                          velkin::app::hitsRowLayout(rect).check.center());
    };
    const auto state = [&](int row) {
        return items()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>();
    };
    clickTick(0);
    QCOMPARE((QList<Qt::CheckState>{state(0), state(1), state(2), state(3), state(4)}),
             (QList<Qt::CheckState>{Qt::Unchecked, Qt::Unchecked, Qt::Unchecked, Qt::Checked,
                                    Qt::Checked}));
    QCOMPARE(totals->text(), QStringLiteral("2 of 4 selected, 3 B"));
    // One item ticked again: its app's tick shows part.
    clickTick(2);
    QCOMPARE(state(0), Qt::PartiallyChecked);
    clickTick(0);
    QCOMPARE(state(0), Qt::Checked);
    QCOMPARE(state(1), Qt::Checked);
    // Beta's tick stands for the item still in the Trash only.
    clickTick(3);
    QCOMPARE(state(3), Qt::Unchecked);
    clickTick(3);
    QCOMPARE(state(3), Qt::Checked);
    QCOMPARE(state(5), Qt::Unchecked);
    QCOMPARE(totals->text(), QStringLiteral("4 of 4 selected, 9 B"));

    // What goes back is what is ticked, in the order shown.
    clickTick(6);
    putBack();
    closeDialogs(dialog_.get());
    QVERIFY(QFile::exists(moved[0]) == false && QFile::exists(moved[3]) == false);
    QVERIFY(QFile::exists(moved[1]));
}

// A run emptied from the Trash is marked so, and only runs with something left open.
void PutBackViewTest::finishedRunsAreNotOffered()
{
    const QStringList emptied = moveRun({file("Library/Caches/gone", "g")});
    moveRun({file("Library/Preferences/kept.plist", "k")}, "Tidewater Notes");
    QVERIFY(QFile::remove(emptied[0]));
    makeDialog();
    QAbstractItemModel* runs = runsView()->model();
    auto* show = dialog_->findChild<QPushButton*>(QStringLiteral("showItemsButton"));
    QCOMPARE(runs->index(0, 1).data().toString(), QStringLiteral("Tidewater Notes"));
    QVERIFY(show->isEnabled());
    QCOMPARE(runs->index(1, 1).data().toString(),
             QStringLiteral("gone \u2014 Nothing left in the Trash"));
    runsView()->setCurrentIndex(runs->index(1, 0));
    QVERIFY(!show->isEnabled());
    emit runsView()->activated(runs->index(1, 0));
    QVERIFY(runsView()->isVisible());
    runsView()->setCurrentIndex(runs->index(0, 0));
    QVERIFY(show->isEnabled());
}

void PutBackViewTest::summarySaysWhatStayedAndWhy()
{
    const QString taken = file("Library/Preferences/taken.plist", "old");
    const QString gone = file("Library/Caches/gone", "old");
    const QString elsewhere = fixture_->makeRootFile(QStringLiteral("opt/Example/conf"));
    const QString fine = file("Library/Logs/fine.log", "old");
    const QStringList moved = moveRun({taken, gone, elsewhere, fine});
    file("Library/Preferences/taken.plist", "new");
    QVERIFY(QDir(QFileInfo(elsewhere).absolutePath()).removeRecursively());
    makeDialog();
    click("showItemsButton");
    // Emptied from the Trash after the list was made, and another item took its name there.
    QVERIFY(QFile::remove(moved[1]));
    QVERIFY(QFile::copy(moved[0], moved[1]));

    putBack();
    const QString folder = QFileInfo(elsewhere).absolutePath();
    QCOMPARE(closeDialogs(dialog_.get()),
             (QList<Shown>{info("Finished with restrictions",
                                "Put back 1 item (3 B).\n\n"
                                "2 items stayed in the Trash:\n"
                                "taken.plist: something else is in its place now.\n"
                                "conf: the folder " +
                                    folder +
                                    " no longer exists.\n\n"
                                    "1 item is no longer in the Trash:\n"
                                    "gone\n\n"
                                    "You can drag those out of the Trash in Finder.")}));
    QCOMPARE(readAll(moved[1]), QStringLiteral("old"));
    QVERIFY(!exists(gone));
    QCOMPARE(readAll(taken), QStringLiteral("new"));
    QCOMPARE(readAll(fine), QStringLiteral("old"));
}

void PutBackViewTest::summaryNamesTenItemsByApp()
{
    // Twelve items no longer in the Trash, of two apps: ten are named under their apps' names,
    // in the order the apps come; the other two are counted.
    velkin::PutBackOutcome outcome;
    for (int i = 0; i < 12; ++i) {
        velkin::PutBackResult result;
        result.record.item.originalPath = "/L/" + std::to_string(i);
        result.record.item.app = i % 3 == 0 ? "Moorhen" : "Lark";
        result.status = velkin::PutBackStatus::NotInTrash;
        outcome.results.push_back(std::move(result));
    }
    const velkin::app::PutBackSummary summary = velkin::app::summarize(outcome);
    QCOMPARE(summary.title, QStringLiteral("Finished with restrictions"));
    QVERIFY2(summary.text.endsWith(QStringLiteral(
                 "12 items are no longer in the Trash:\nMoorhen:\n0\n3\n6\n9\nLark:\n1\n2\n4\n"
                 "5\n7\n8\n\u2026and 2 more.")),
             qPrintable(summary.text));
}

void PutBackViewTest::journalThatCannotBeReadIsSaid()
{
    makeDialog();
    auto* note = dialog_->findChild<QLabel*>(QStringLiteral("runsNote"));
    QVERIFY(note->isVisible());
    QVERIFY(!runsView()->isVisible());
    QVERIFY(!dialog_->findChild<QPushButton*>(QStringLiteral("showItemsButton"))->isEnabled());
    QCOMPARE(note->text(), QStringLiteral("Nothing moved to the Trash by Velkin is listed yet."));

    QDir().mkpath(QFileInfo(QString::fromStdString(journal_->path())).absolutePath());
    QFile other(QString::fromStdString(journal_->path()));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("{\"someone\":\"else\"}\n");
    other.close();
    dialog_->showRuns();
    waitRead();
    QCOMPARE(note->text(), QStringLiteral("The list of moves cannot be read.\n\n") +
                               QString::fromStdString(journal_->path()) +
                               QStringLiteral(": not a Velkin move journal; left as it is"));
    QCOMPARE(readAll(QString::fromStdString(journal_->path())),
             QStringLiteral("{\"someone\":\"else\"}\n"));
    click("closeButton");
    QVERIFY(!dialog_->isVisible());
}

// A refusal asks for folder access from the put back's own thread; meanwhile the view answers
// the user, and cannot be closed from under the request.
void PutBackViewTest::staysOpenWhileAPutBackAsksForAccess()
{
    const QString a = file("Library/Preferences/a.plist", "aaaa");
    const QStringList moved = moveRun({a});
    velkin::sysfs::testing::injectFault(velkin::sysfs::testing::Call::RenameNoReplace, EACCES, 1,
                                        moved[0].toStdString());
    std::promise<void> asked;
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    QStringList requested;
    std::mutex mu;
    makeDialog([&](const std::string& dir) {
        {
            std::lock_guard lock(mu);
            requested.append(QString::fromStdString(dir));
            if (requested.size() == 1) {
                asked.set_value();
            }
        }
        answered.wait();
        return velkin::Error{};
    });
    click("showItemsButton");
    QSignalSpy done(dialog_.get(), &PutBackDialog::putBackFinished);
    click("putBackButton");
    auto waiting = asked.get_future();
    QTRY_VERIFY_WITH_TIMEOUT(waiting.wait_for(std::chrono::seconds(0)) == std::future_status::ready,
                             30000);
    QVERIFY(dialog_->busy());
    dialog_->reject();
    QVERIFY(dialog_->isVisible());
    QVERIFY(!dialog_->findChild<QPushButton*>(QStringLiteral("putBackButton"))->isEnabled());

    answer.set_value();
    QVERIFY(done.wait(30000));
    QCOMPARE(closeDialogs(dialog_.get()), (QList<Shown>{info("Done", "Put back 1 item (4 B).")}));
    QCOMPARE(requested,
             (QStringList{QFileInfo(a).absolutePath(), QFileInfo(moved[0]).absolutePath()}));
    QCOMPARE(readAll(a), QStringLiteral("aaaa"));
}

// Cancelling the folder chooser that a refusal led to: asked once for the folder, and the
// summary says the items stayed because the user declined, not that macOS refused.
void PutBackViewTest::declinedFolderIsAskedForOnceAndSaid()
{
    const QString a = file("Library/Preferences/a.plist", "aaaa");
    const QString b = file("Library/Preferences/b.plist", "bb");
    const QStringList moved = moveRun({a, b});
    velkin::sysfs::testing::injectFault(velkin::sysfs::testing::Call::RenameNoReplace, EACCES,
                                        velkin::sysfs::testing::kAlways);
    std::atomic<int> asked = 0;
    makeDialog([&](const std::string&) {
        ++asked;
        return velkin::errAccessDeclined;
    });
    click("showItemsButton");
    putBack();
    QCOMPARE(closeDialogs(dialog_.get()),
             (QList<Shown>{info("Finished with restrictions",
                                "Put back 0 items.\n\n"
                                "2 items stayed in the Trash because you declined access to "
                                "their folder:\n"
                                "a.plist\nb.plist\n\n"
                                "You can drag those out of the Trash in Finder.")}));
    QCOMPARE(asked.load(), 1);
    QVERIFY(QFile::exists(moved[0]));
    QVERIFY(QFile::exists(moved[1]));
}

// Names come from the disk and the journal: one that looks like markup shows as it is, in the
// run's title and in an item's tooltip.
void PutBackViewTest::namesShowAsPlainText()
{
    const QString name = QStringLiteral("<b>bold</b>\n<img src=x>.plist");
    const QString path = file(QStringLiteral("Library/Preferences/") + name, "p");
    const QStringList moved = moveRun({path}, "<i>Evil</i> & Co");
    QCOMPARE(moved.size(), 1);
    makeDialog();
    click("showItemsButton");

    auto* title = dialog_->findChild<QLabel*>(QStringLiteral("runTitle"));
    QVERIFY(title != nullptr);
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QVERIFY(title->text().startsWith(QStringLiteral("<i>Evil</i> & Co: Moved ")));

    const QString tip = items()->index(1, 0).data(Qt::ToolTipRole).toString();
    // What the tooltip shows: Qt renders it as markup when it looks like markup.
    QTextDocument shown;
    if (Qt::mightBeRichText(tip)) {
        shown.setHtml(tip);
    } else {
        shown.setPlainText(tip);
    }
    QCOMPARE(shown.toPlainText(),
             path + QStringLiteral("\nIn the Trash as ") + QFileInfo(moved[0]).fileName());
}

// macOS without Full Disk Access refuses to list the Trash (EPERM on opendir) while renaming
// into it works: a move a crash left without its record stays pending, and the view says why
// rather than calling it gone.
void PutBackViewTest::trashThatCannotBeLookedIntoIsSaid()
{
    const std::string item = file("Library/Caches/pending.db", "pending").toStdString();
    auto id = velkin::sysfs::identityAt(velkin::sysfs::At{AT_FDCWD, item, item});
    QVERIFY(id.has_value());
    const std::string trash = QDir(fixture_->home()).filePath(".Trash").toStdString();
    velkin::JournalIntent in{.run = "20261216-000000-0000000f",
                             .seq = 0,
                             .time = 1,
                             .item = {.originalPath = item,
                                      .trashPath = {},
                                      .kind = "Cache",
                                      .scope = "User",
                                      .device = id->device,
                                      .inode = id->inode},
                             .trashDir = trash,
                             .bornNs = id->bornNs};
    QVERIFY(!journal_->append({velkin::encodeIntent(in)}));
    QVERIFY(QDir().mkpath(QString::fromStdString(trash)));
    QCOMPARE(::rename(item.c_str(), (trash + "/pending.db").c_str()), 0);
    using velkin::sysfs::testing::Call;
    velkin::sysfs::testing::injectFault(Call::OpenNoFollowAny, EPERM,
                                        velkin::sysfs::testing::kAlways, trash);
    velkin::sysfs::testing::injectFault(Call::OpenAt, EPERM, velkin::sysfs::testing::kAlways,
                                        trash);
    makeDialog();
    auto* note = dialog_->findChild<QLabel*>(QStringLiteral("unsettledNote"));
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("Velkin needs Full Disk Access to look in the Trash."));
    QCOMPARE(runsView()->model()->rowCount(), 1);

    // Once it may look, the move is settled when the user comes back to the app: in the Trash,
    // nothing left to say.
    velkin::sysfs::testing::reset();
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    waitRead();
    QVERIFY(!note->isVisible());
    click("showItemsButton");
    QCOMPARE(items()->rowCount(), 2);  // the item and its header
}

// Items in the Trash whose run the journal does not have (moved unrecorded here) are offered
// after the journal's runs, marked as found by their notes, and go back from there.
void PutBackViewTest::offersWhatOnlyTheTrashStillKnows()
{
    moveRun({file("Library/Preferences/recorded.plist", "r")}, "Tidewater Notes");
    const QString a = file("Library/Caches/Example/a.db", "aa");
    const QString b = file("Library/Caches/Example/b.db", "b");
    auto left = velkin::moveToTrash(std::vector<std::string>{a.toStdString(), b.toStdString()},
                                    nullptr);
    QVERIFY(left && left->empty());
    makeDialog();

    QAbstractItemModel* runs = runsView()->model();
    QCOMPARE(runs->rowCount(), 2);
    const auto cell = [&](int row, int column) {
        return runs->index(row, column).data().toString();
    };
    QCOMPARE(cell(0, 1), QStringLiteral("Tidewater Notes"));
    QCOMPARE((QStringList{cell(1, 1), cell(1, 2), cell(1, 3), cell(1, 4)}),
             (QStringList{"Found in the Trash: a.db and 1 more", "2", "\u2014", "2"}));

    runsView()->setCurrentIndex(runs->index(1, 0));
    click("showItemsButton");
    QVERIFY(itemsView()->isVisible());
    QVERIFY(dialog_->findChild<QLabel*>(QStringLiteral("runTitle"))
                ->text()
                .startsWith(QStringLiteral("Found in the Trash")));
    QCOMPARE(items()->rowCount(), 3);  // under one header
    putBack();
    const QList<Shown> shown = closeDialogs(dialog_.get());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, QStringLiteral("Done"));
    QCOMPARE(readAll(a), QStringLiteral("aa"));
    QCOMPARE(readAll(b), QStringLiteral("b"));
}

QTEST_MAIN(PutBackViewTest)
#include "putback_test.moc"
