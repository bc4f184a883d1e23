// The results list on its own: model, row texts, row layout, clicks, and the folder chooser.
#include <QAbstractItemModelTester>
#include <QFileDialog>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "app/folder_chooser.h"
#include "app/jobs/worker.h"
#include "app/results/hits_delegate.h"
#include "app/results/grouped_rows.h"
#include "app/results/hits_model.h"
#include "app/results/hits_sort.h"
#include "app/ui/list_footer.h"
#include "app/ui/move_selection.h"
#include "app/ui/move_summary.h"
#include "sandboxfs/access_run.h"
#include "sandboxfs/bridge.h"

using velkin::Error;
using velkin::Hit;
using velkin::app::groupedNumber;
using velkin::app::HitsDelegate;
using velkin::app::GroupedRows;
using velkin::app::HitsModel;
using velkin::app::hitsRowLayout;
using velkin::app::HitsSortProxy;
using velkin::app::MoveSummary;
using velkin::app::SortKey;
using velkin::app::summarizeMove;
using velkin::app::totalsText;

namespace {

std::vector<Hit> makeHits(int n, const std::string& prefix = "/Users/kim/Library/Caches/item")
{
    std::vector<Hit> hits;
    for (int i = 0; i < n; ++i) {
        hits.push_back({prefix + std::to_string(i), velkin::FindKind::Cache, velkin::FindScope::User, i * 1024, true});
    }
    return hits;
}

// `hits` as one app's finds, the way a scan hands them to the list: in place of that app's rows,
// or after the others' for an app not listed yet. Returns the app.
int listFinds(HitsModel& model, std::vector<Hit> hits,
              const std::string& app = "/Applications/Kite.app")
{
    const int id = model.addApp(app);
    model.replaceAppHits(id, std::move(hits));
    return id;
}

// Every app's rows gone.
void emptyList(HitsModel& model)
{
    for (int app = 1; app < model.appCount(); ++app) {
        model.replaceAppHits(app, std::vector<Hit>{});
    }
}

}  // namespace

class ListTest : public QObject {
    Q_OBJECT

private slots:
    void modelPassesTheTester();
    void modelIgnoresRowsOutsideTheList();
    void groupedRowsFollowEveryChange();
    void rowsLeaveByIdAndInRuns();
    void totalsFollowEveryChange();
    void longListDroppedAgainIsReplacedWhole();
    void totalsAndProgressTexts();
    void moveSummaries();
    void cannotRecordSaysTheCause();
    void moveTakesEachTickedPathOnce();
    void kindLabels();
    void rowLayoutColumns();
    void clicksInARow();
#ifdef VELKIN_PORTABLE_FOLDER_BRIDGE
    void chooserRunsOnTheUiThread();
    void chooserGivesUpWhenStopped();
#endif
};

void ListTest::modelPassesTheTester()
{
    HitsModel model;
    HitsSortProxy sorted(&model);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester sortedTester(&sorted,
                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    listFinds(model, makeHits(50));
    QVERIFY(model.setData(model.index(3), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(model.index(3).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    model.setAllSelected(true);
    QVERIFY(model.hits()[3].Selected);

    int late = 0;
    for (const SortKey key : {SortKey::Size, SortKey::Name, SortKey::Path, SortKey::Kind}) {
        sorted.setSortKey(key);
        listFinds(model, makeHits(5, "/Users/kim/Library/Logs/late"),
                  "/Applications/Late" + std::to_string(++late) + ".app");
    }
    sorted.setSortKey(SortKey::Size);
    QCOMPARE(sorted.index(0, 0).data(HitsModel::PathRole).toString(),
             QStringLiteral("/Users/kim/Library/Caches/item49"));
    std::vector<char> keep(70, 1);
    keep[0] = keep[7] = keep[8] = keep[69] = 0;
    QCOMPARE(model.keepRows(keep), 4u);
    std::vector<char> scattered(66, 0);
    for (std::size_t i = 0; i < scattered.size(); i += 2) {
        scattered[i] = 1;  // more runs than are removed one by one
    }
    QCOMPARE(model.keepRows(scattered), 33u);
    sorted.setSortKey(SortKey::App);
    QCOMPARE(sorted.index(0, 0).data(HitsModel::PathRole).toString(),
             QString::fromStdString(model.hits()[0].Path));
    emptyList(model);
}

void ListTest::groupedRowsFollowEveryChange()
{
    // Headers above each app's rows, through every change the window makes: rows added,
    // an app scanned again in place, rows leaving, another order, a filter. The view's current
    // row stays on its item throughout.
    HitsModel model;
    HitsSortProxy sorted(&model);
    GroupedRows grouped(&sorted, &model);
    QAbstractItemModelTester tester(&grouped,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto layout = [&grouped] {
        QStringList out;
        for (int row = 0; row < grouped.rowCount(); ++row) {
            const QModelIndex index = grouped.index(row, 0);
            out.append(grouped.isHeader(row)
                           ? QStringLiteral("# ") + index.data(HitsModel::AppNameRole).toString()
                           : index.data(HitsModel::NameRole).toString());
        }
        return out;
    };
    const int kite = model.addApp("/Applications/Kite.app");
    const int reed = model.addApp("/Applications/Reed.app");
    QCOMPARE(model.addApp("/Applications/Kite.app"), kite);
    model.replaceAppHits(kite, makeHits(3, "/k/item"));
    model.replaceAppHits(reed, makeHits(2, "/r/item"));
    QCOMPARE(layout(), (QStringList{"# Kite", "item0", "item1", "item2", "# Reed", "item0",
                                    "item1"}));
    QCOMPARE(grouped.headerRow(reed), 4);
    QCOMPARE(grouped.appAt(5), reed);

    const QPersistentModelIndex current = grouped.index(6, 0);  // Reed's item1
    model.replaceAppHits(kite, makeHits(1, "/k/new"));
    QCOMPARE(layout(), (QStringList{"# Kite", "new0", "# Reed", "item0", "item1"}));
    QCOMPARE(current.row(), 4);
    QCOMPARE(model.appTotals(kite).rows, 1);

    // Largest first within each app; Kite stays above Reed.
    sorted.setSortKey(SortKey::Size);
    QCOMPARE(layout(), (QStringList{"# Kite", "new0", "# Reed", "item1", "item0"}));
    QCOMPARE(current.row(), 3);
    sorted.setFilterText(QStringLiteral("/r/"));
    QCOMPARE(layout(), (QStringList{"# Reed", "item1", "item0"}));
    QCOMPARE(grouped.shownHitRows(), (std::vector<size_t>{2, 1}));
    sorted.setFilterText({});

    // An app's last row leaving takes its header along.
    QCOMPARE(model.keepRows({0, 1, 1}), 1u);
    QCOMPARE(layout(), (QStringList{"# Reed", "item1", "item0"}));
    QVERIFY(current.isValid());
    QCOMPARE(grouped.headerRow(kite), -1);

    // The header's tick is its items' ticks, and ticks them all.
    QVERIFY(model.setData(model.index(0), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(grouped.index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::PartiallyChecked);
    QVERIFY(grouped.setData(grouped.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model.appCheckState(reed), Qt::Checked);
    // The last rows leaving, as after a move of everything listed.
    QCOMPARE(model.keepRows({0, 0}), 2u);
    QCOMPARE(grouped.rowCount(), 0);
}

void ListTest::modelIgnoresRowsOutsideTheList()
{
    HitsModel model;
    listFinds(model, makeHits(2));
    const QModelIndex stale = model.index(1);
    listFinds(model, makeHits(1));
    // An index kept from a longer list (a row delegate's late click) reads and writes nothing.
    QVERIFY(!model.setData(stale, Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!model.data(stale, Qt::CheckStateRole).isValid());
    QVERIFY(model.hits()[0].Selected);
}

void ListTest::rowsLeaveByIdAndInRuns()
{
    HitsModel model;
    std::vector<Hit> hits = makeHits(6);
    hits[4].Selected = false;
    listFinds(model, hits);
    std::vector<HitsModel::RowId> ids;
    for (std::size_t row = 0; row < 6; ++row) {
        ids.push_back(model.idAt(row));
    }
    QSignalSpy removed(&model, &HitsModel::rowsRemoved);
    QSignalSpy leaving(&model, &HitsModel::rowsLeaving);

    QCOMPARE(model.keepRows({1, 1, 1, 1, 1, 1}), 0u);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(leaving.count(), 0);

    QCOMPARE(model.keepRows({0, 1, 0, 0, 1, 1}), 3u);
    QCOMPARE(removed.count(), 2);
    QCOMPARE(leaving.count(), 1);
    QCOMPARE(leaving.at(0).at(0).value<std::vector<HitsModel::RowId>>(),
             (std::vector<HitsModel::RowId>{ids[0], ids[2], ids[3]}));
    const std::vector<Hit> expected{hits[1], hits[4], hits[5]};
    QCOMPARE(model.hits(), expected);
    // Rows keep their ids wherever they move; ids already gone, or never given, are ignored.
    QCOMPARE(model.idAt(1), ids[4]);
    QCOMPARE(model.removeIds({ids[0], ids[4], 9999}), 1u);
    QCOMPARE(model.hits(), (std::vector<Hit>{hits[1], hits[5]}));
    // New rows get new ids, never one used before.
    listFinds(model, makeHits(1));
    QVERIFY(std::find(ids.begin(), ids.end(), model.idAt(0)) == ids.end());
}

// The totals line follows every change; bytes count each path once however often it is listed.
void ListTest::totalsFollowEveryChange()
{
    const auto expected = [](const HitsModel& model) {
        HitsModel::Totals t;
        std::map<std::string, int64_t> ticked;
        for (const Hit& hit : model.hits()) {
            ++t.rows;
            if (hit.Selected) {
                ++t.ticked;
                ticked.emplace(hit.Path, hit.SizeBytes);
            }
        }
        for (const auto& [path, size] : ticked) {
            t.tickedBytes += size;
        }
        return t;
    };
    HitsModel model;
    QSignalSpy changed(&model, &HitsModel::totalsChanged);
    std::vector<Hit> hits = makeHits(40);
    hits[5].Selected = false;
    listFinds(model, hits);
    QCOMPARE(model.totals(), expected(model));
    listFinds(model, makeHits(10), "/Applications/Reed.app");  // each listed twice now
    QCOMPARE(model.totals(), expected(model));
    QCOMPARE(model.totals().ticked, int64_t{49});

    const std::function<void()> steps[] = {
        [&] { model.setData(model.index(3), Qt::Unchecked, Qt::CheckStateRole); },
        [&] { model.setData(model.index(43), Qt::Unchecked, Qt::CheckStateRole); },
        [&] { model.setData(model.index(3), Qt::Checked, Qt::CheckStateRole); },
        [&] { model.setAllSelected(false); },
        [&] { model.setData(model.index(8), Qt::Checked, Qt::CheckStateRole); },
        [&] { model.setAllSelected(true); },
        [&] {
            std::vector<char> keep(model.hits().size(), 1);
            keep[1] = keep[41] = 0;
            model.keepRows(keep);
        },
        [&] {
            std::vector<char> scattered(model.hits().size(), 1);
            for (std::size_t i = 0; i < scattered.size(); i += 3) {
                scattered[i] = 0;
            }
            model.keepRows(scattered);
        },
        [&] {
            model.removeIds({model.idAt(0), model.idAt(5)});
        },
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const int before = static_cast<int>(changed.count());
        steps[i]();
        QVERIFY2(changed.count() > before, qPrintable(QString::number(i)));
        QCOMPARE(model.totals(), expected(model));
    }

    // Locked, as during a move, no tick changes.
    model.setLocked(true);
    const HitsModel::Totals locked = model.totals();
    QVERIFY(!model.setData(model.index(0), Qt::Unchecked, Qt::CheckStateRole));
    model.setAllSelected(false);
    QCOMPARE(model.totals(), locked);
    QVERIFY(!model.flags(model.index(0)).testFlag(Qt::ItemIsUserCheckable));
    model.setLocked(false);
    QVERIFY(model.flags(model.index(0)).testFlag(Qt::ItemIsUserCheckable));
    emptyList(model);
    QCOMPARE(model.totals(), HitsModel::Totals{});
}

void ListTest::longListDroppedAgainIsReplacedWhole()
{
    HitsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    HitsSortProxy sorted(&model);
    GroupedRows grouped(&sorted, &model);
    QSignalSpy leaving(&model, &HitsModel::rowsLeaving);
    QSignalSpy added(&model, &HitsModel::rowsAdded);

    std::vector<Hit> first = makeHits(12000);
    first[7].Selected = false;
    const int kite = listFinds(model, first);
    std::vector<HitsModel::RowId> oldIds;
    for (std::size_t i = 0; i < model.hits().size(); ++i) {
        oldIds.push_back(model.idAt(i));
    }
    leaving.clear();
    added.clear();

    // Dropped again: other finds, one path twice (counted once), some unticked.
    std::vector<Hit> again = makeHits(11000, "/Users/kim/Library/Logs/item");
    again.push_back(again[3]);
    again[10].Selected = again[20].Selected = false;
    model.replaceAppHits(kite, again);
    QCOMPARE(model.hits(), again);
    QCOMPARE(model.totals().rows, int64_t{11001});
    QCOMPARE(model.totals().ticked, int64_t{10999});
    int64_t bytes = 0;
    for (std::size_t i = 0; i < 11000; ++i) {
        bytes += again[i].Selected ? again[i].SizeBytes : 0;
    }
    QCOMPARE(model.totals().tickedBytes, bytes);
    QCOMPARE(model.appTotals(kite).rows, int64_t{11001});
    // The mirror is told every old row left, and the new rows' fresh ids.
    QCOMPARE(leaving.count(), 1);
    QCOMPARE(leaving.at(0).at(0).value<std::vector<HitsModel::RowId>>(), oldIds);
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).value<std::size_t>(), std::size_t{0});
    QCOMPARE(added.at(0).at(1).value<std::size_t>(), std::size_t{11001});
    QVERIFY(model.idAt(0) > oldIds.back());
    // The views follow: the app's header over its rows.
    QCOMPARE(sorted.rowCount(), 11001);
    QCOMPARE(grouped.rowCount(), 11002);
    QVERIFY(grouped.index(0, 0).data(GroupedRows::IsHeaderRole).toBool());

    // With another app listed, the rows are replaced where they stand and the other's stay.
    const int reed = listFinds(model, makeHits(5, "/r/item"), "/Applications/Reed.app");
    const HitsModel::RowId reedId = model.idAt(11001);
    model.replaceAppHits(kite, makeHits(10500, "/k/item"));
    QCOMPARE(model.hits().size(), std::size_t{10505});
    QCOMPARE(model.appOf(10500), reed);
    QCOMPARE(model.idAt(10500), reedId);
    QCOMPARE(model.hits()[10500].Path, std::string("/r/item0"));
    QCOMPARE(model.totals().rows, int64_t{10505});
    // The old rows are freed away from this thread, and the worker ends.
    QTRY_COMPARE_WITH_TIMEOUT(velkin::app::Worker::running(), 0, 20000);
}

void ListTest::totalsAndProgressTexts()
{
    QCOMPARE(totalsText({}), QString());
    // The fields are rows, ticked rows and ticked bytes. 1288490189 / 1024^3 is 1.2, so the units
    // are powers of 1024. With nothing ticked the size is left out, and with no rows the text is
    // empty.
    QCOMPARE(totalsText({15, 12, 1288490189}), QStringLiteral("12 of 15 selected, 1.2 GB"));
    QCOMPARE(totalsText({15, 0, 0}), QStringLiteral("0 of 15 selected"));
    QCOMPARE(totalsText({123456, 1, 300}), QStringLiteral("1 of 123,456 selected, 300 B"));
    QCOMPARE(groupedNumber(0), QStringLiteral("0"));
    // 999 and 1000 are the two sides of the first comma.
    QCOMPARE(groupedNumber(999), QStringLiteral("999"));
    QCOMPARE(groupedNumber(1000), QStringLiteral("1,000"));
    QCOMPARE(groupedNumber(1234567), QStringLiteral("1,234,567"));
}

// An item listed for two apps is one item on disk: it goes to the mover once, named for the
// first app, and counted once; an app whose rows are all unticked is not asked about.
void ListTest::moveTakesEachTickedPathOnce()
{
    HitsModel model;
    std::vector<Hit> kite = makeHits(3);
    kite[1].Selected = false;
    std::vector<Hit> reed = makeHits(3);  // the same paths
    reed[0].Selected = false;
    const std::vector<Hit> gull = {{"/g/item", velkin::FindKind::Cache, velkin::FindScope::User, 7, false, {}}};
    const int kiteApp = listFinds(model, kite);
    const int reedApp = listFinds(model, reed, "/Applications/Reed.app");
    listFinds(model, gull, "/Applications/Gull.app");
    const velkin::app::MoveSelection ticked = velkin::app::tickedForMove(
        model, [&](int app) { return app == kiteApp ? std::string("Kite") : std::string("Reed"); });
    std::vector<std::string> items;
    for (const velkin::MoveItem& item : ticked.items) {
        items.push_back(item.app + " " + item.path);
    }
    QCOMPARE(items, (std::vector<std::string>{"Kite /Users/kim/Library/Caches/item0",
                                              "Kite /Users/kim/Library/Caches/item2",
                                              "Reed /Users/kim/Library/Caches/item1"}));
    QCOMPARE(ticked.apps, (std::vector<int>{kiteApp, reedApp}));
    QCOMPARE(ticked.bytes, int64_t{0 + 2048 + 1024});
}

void ListTest::moveSummaries()
{
    using velkin::MoveItem;
    using velkin::MoveOutcome;
    const std::vector<Hit> hits = {
        {"/L/a", velkin::FindKind::Prefs, velkin::FindScope::User, 1, true, {}},  {"/L/b", velkin::FindKind::Support, velkin::FindScope::User, 2, true, {}},
        {"/L/c", velkin::FindKind::Cache, velkin::FindScope::User, 3, false, {}}, {"/L/d", velkin::FindKind::Log, velkin::FindScope::User, 4, true, {}},
        {"/L/a", velkin::FindKind::Prefs, velkin::FindScope::User, 1, true, {}},  // listed for a second bundle
    };
    const std::vector<MoveItem> sent = {{.path = "/L/a", .sizeBytes = 1},
                                        {.path = "/L/b", .sizeBytes = 2},
                                        {.path = "/L/d", .sizeBytes = 4}};
    const QString restrictionsEnd = QStringLiteral(
        "\n\nYou can remove those directly in Finder (or by clicking the paths here).");
    const auto outcome = [](std::vector<std::string> moved, size_t tried,
                            std::vector<std::string> failed,
                            std::vector<MoveOutcome::NotMoved> notMoved, bool stopped,
                            Error journalError = {}, Error ended = {}) {
        MoveOutcome o;
        o.moved = std::move(moved);
        o.tried = tried;
        o.failedPerm = std::move(failed);
        o.notMoved = std::move(notMoved);
        o.stopped = stopped;
        o.journalError = std::move(journalError);
        o.ended = std::move(ended);
        return o;
    };
    const Error unrecorded = Error::make("lock /h/.config/velkin/moves.jsonl.lock: held by "
                                         "another process")
                                 .wrap("open the list of moved items");
    const QString cannotUndo = QStringLiteral(
        "\nThis move cannot be undone with Put Back: open the list of moved items: lock "
        "/h/.config/velkin/moves.jsonl.lock: held by another process.");
    const struct {
        const char* name;
        MoveOutcome outcome;
        std::vector<char> keep;
        QString title;
        QString message;
    } cases[] = {
        // The item listed for two bundles is one item, counted once, its size once.
        {"everything",
         outcome({"/L/a", "/L/b", "/L/d"}, 3, {}, {}, false),
         {0, 0, 1, 0, 0},
         QStringLiteral("Done"),
         QStringLiteral("Moved 3 items (7 B) to the Trash.")},
        {"refused",
         outcome({"/L/a", "/L/d"}, 3, {"/L/b"}, {}, false),
         {0, 1, 1, 0, 0},
         QStringLiteral("Finished with restrictions"),
         QStringLiteral("Moved 2 items (5 B) to the Trash.\nmacOS didn't allow moving 1 "
                        "item.\n\u2022 b") +
             restrictionsEnd},
        {"left for a reason",
         outcome({"/L/a", "/L/b"}, 3, {},
                 {{"/L/d", Error::make("no free name in the Trash").wrap("move /L/d to Trash")}},
                 false),
         {0, 0, 1, 1, 0},
         QStringLiteral("Finished with restrictions"),
         QStringLiteral("Moved 2 items (3 B) to the Trash.\n1 item could not be moved:\n\u2022 "
                        "d: no free name in the Trash") +
             restrictionsEnd},
        {"stopped",
         outcome({"/L/a"}, 1, {}, {}, true),
         {0, 1, 1, 1, 0},
         QStringLiteral("Stopped"),
         QStringLiteral("Moved 1 item (1 B) to the Trash.\nStopped before the other 2 items; "
                        "they stay in the list.")},
        {"refused and stopped",
         outcome({"/L/b"}, 2, {"/L/a"}, {}, true),
         {1, 0, 1, 1, 1},
         QStringLiteral("Finished with restrictions"),
         QStringLiteral("Moved 1 item (2 B) to the Trash.\nmacOS didn't allow moving 1 "
                        "item.\n\u2022 a\nStopped before the other 1 item; they stay in "
                        "the list.") +
             restrictionsEnd},
        // Moved all the same: never "Done", and the dialog says it cannot be undone.
        {"not recorded",
         outcome({"/L/a", "/L/b", "/L/d"}, 3, {}, {}, false, unrecorded),
         {0, 0, 1, 0, 0},
         QStringLiteral("Finished with restrictions"),
         QStringLiteral("Moved 3 items (7 B) to the Trash.") + cannotUndo},
        {"not recorded, refused",
         outcome({"/L/a", "/L/d"}, 3, {"/L/b"}, {}, false, unrecorded),
         {0, 1, 1, 0, 0},
         QStringLiteral("Finished with restrictions"),
         QStringLiteral("Moved 2 items (5 B) to the Trash.") + cannotUndo +
             QStringLiteral("\nmacOS didn't allow moving 1 item.\n\u2022 b") +
             restrictionsEnd},
        // An error that ends the run keeps what moved before it; the item it came from was
        // tried, as the mover counts it, and did not move, so its row stays.
        {"ended",
         outcome({"/L/a"}, 2, {}, {}, false, {},
                 Error::make("input/output error").wrap("move /L/b to Trash")),
         {0, 1, 1, 1, 0},
         QStringLiteral("Finished with restrictions"),
         QStringLiteral("Moved 1 item (1 B) to the Trash.\nThe move stopped early: Move /L/b to "
                        "Trash: input/output error.\nStopped before the other 1 item; they "
                        "stay in the list.")},
    };
    for (const auto& c : cases) {
        const MoveSummary summary = summarizeMove(hits, sent, c.outcome);
        QVERIFY2(summary.keep == c.keep, c.name);
        QCOMPARE(summary.title, c.title);
        QCOMPARE(summary.message, c.message);
    }

    // Many items left for reasons: ten are named under their apps, the rest counted.
    std::vector<MoveItem> twelve;
    std::vector<MoveOutcome::NotMoved> many;
    for (int i = 0; i < 12; ++i) {
        const std::string path = "/L/" + std::to_string(i);
        twelve.push_back({.path = path, .sizeBytes = 1, .app = i % 3 == 0 ? "Moorhen" : "Lark"});
        many.push_back({path, Error::make("busy")});
    }
    const MoveSummary summary =
        summarizeMove({}, twelve, outcome({}, twelve.size(), {}, many, false));
    QVERIFY2(summary.message.contains(QStringLiteral(
                 "12 items could not be moved:\nMoorhen:\n\u2022 0: busy\n\u2022 3: busy\n"
                 "\u2022 6: busy\n\u2022 9: busy\nLark:\n\u2022 1: busy\n\u2022 2: busy\n"
                 "\u2022 4: busy\n\u2022 5: busy\n\u2022 7: busy\n\u2022 8: busy\n"
                 "\u2022 and 2 more\n")),
             qPrintable(summary.message));
}

void ListTest::cannotRecordSaysTheCause()
{
    // One sentence with what a person can act on, never the chain of what was being done.
    const Error lock = Error::make("lock /h/moves.jsonl.lock: held by another process", EWOULDBLOCK);
    const struct {
        Error why;
        const char* cause;
    } cases[] = {
        {Error::fromErrno(ENOSPC, "write", "/h/moves.jsonl").wrap("record the move"),
         "the disk is full"},
        {Error::fromErrno(EROFS, "open", "/h/moves.jsonl"), "the disk is read-only"},
        {Error::fromErrno(EACCES, "open", "/h/moves.jsonl").wrap("open the list of moved items"),
         "Velkin is not allowed to write its list of moved items"},
        {lock.wrap("open the list of moved items"), "another Velkin is recording a move right now"},
        {Error::fromErrno(EIO, "read", "/h/moves.jsonl").wrap("open the list of moved items"),
         "input/output error (/h/moves.jsonl)"},
        {Error::make("HOME is not set"), "HOME is not set"},
    };
    for (const auto& c : cases) {
        QCOMPARE(velkin::app::cannotRecordText(c.why),
                 QStringLiteral("Velkin cannot record this move, so it could not be put back: ") +
                     QLatin1String(c.cause) + QLatin1Char('.'));
    }
}

void ListTest::kindLabels()
{
    struct Case {
        velkin::FindKind kind;
        velkin::FindScope scope;
        QString label;
    };
    using velkin::FindKind;
    using velkin::FindScope;
    const Case cases[] = {
        {FindKind::Cache, FindScope::User, QStringLiteral("Cache (User)")},
        {FindKind::App, FindScope::Bundle, QStringLiteral("App")},
        {FindKind::App, FindScope::System, QStringLiteral("App")},
        {FindKind::Prefs, FindScope::Bundle, QStringLiteral("Prefs")},
        {FindKind::Helper, FindScope::System, QStringLiteral("Helper (System)")},
    };
    for (const Case& c : cases) {
        QCOMPARE(velkin::app::kindLabel(Hit{"/x", c.kind, c.scope, 0, true}), c.label);
    }
}

void ListTest::rowLayoutColumns()
{
    // The fixed columns are 32, 120 and 80 wide, 232 together. A row of 200 has nothing left for
    // the last column, whose width stops at 0 instead of going to -32. In the wider row it gets
    // 700 - 232 = 468 and starts at 10 + 232 = 242.
    const auto narrow = hitsRowLayout(QRect(0, 0, 200, 40));
    QCOMPARE(narrow.check, QRect(0, 0, 32, 40));
    QCOMPARE(narrow.kind, QRect(32, 0, 120, 40));
    QCOMPARE(narrow.size, QRect(152, 0, 80, 40));
    QCOMPARE(narrow.info.x(), 232);
    QCOMPARE(narrow.info.width(), 0);
    const auto wide = hitsRowLayout(QRect(10, 100, 700, 30));
    QCOMPARE(wide.info, QRect(242, 100, 468, 30));

    // Tiny fonts still give rows of at least 22 units.
    HitsDelegate delegate;
    QStyleOptionViewItem option;
    option.font.setPixelSize(2);
    // The empty braces make an invalid index, so the height has to come from the font and the
    // minimum alone, without any row data.
    QCOMPARE(delegate.sizeHint(option, {}).height(), velkin::app::kHitsRowMinHeight);
}

void ListTest::clicksInARow()
{
    HitsModel model;
    const std::string longPrefix =
        "/Users/kim/Library/Application Support/com.quillmoor.Lanternfish/Profiles/default/item";
    listFinds(model, makeHits(200, longPrefix));
    QListView view;
    auto* delegate = new HitsDelegate(&view);
    view.setItemDelegate(delegate);
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(720, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy reveal(delegate, &HitsDelegate::revealRequested);

    // After scrolling, a click on the tick box changes the element that row shows now.
    view.scrollToBottom();
    const QModelIndex last = model.index(199);
    const QRect lastRect = view.visualRect(last);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, lastRect.topLeft() + QPoint(16, 10));
    QVERIFY(!model.hits()[199].Selected);
    QCOMPARE(std::count_if(model.hits().begin(), model.hits().end(),
                           [](const Hit& h) { return !h.Selected; }),
             1);

    // Far right of the path's text, the click still reveals, with the full path.
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = lastRect;
    const QRect path = HitsDelegate::pathArea(option);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      QPoint(path.right() - 2, path.center().y()));
    QCOMPARE(reveal.count(), 1);
    QCOMPARE(reveal.at(0).at(0).toString(), QString::fromStdString(longPrefix + "199"));
    // The model gives the whole path; the view shortens it to the room it has.
    QCOMPARE(model.index(199).data(HitsModel::DisplayPathRole).toString(),
             QString::fromStdString(longPrefix + "199"));

    // The name above it is no link.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      QPoint(path.left() + 5, lastRect.top() + 5));
    QCOMPARE(reveal.count(), 1);
}

#ifdef VELKIN_PORTABLE_FOLDER_BRIDGE
void ListTest::chooserRunsOnTheUiThread()
{
    velkin::app::registerFolderChooser();
    QTemporaryDir picked;
    QVERIFY(picked.isValid());

    // Asks from a worker, through the bridge as the folder-access library does, while the UI
    // thread answers the dialog with `answer` once it is up (inside the dialog's own loop).
    const auto ask = [](const std::function<void(QFileDialog*)>& answer) {
        std::atomic<bool> done = false;
        std::optional<std::string> result;
        bool onUiThread = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                    onUiThread = d->thread() == QThread::currentThread();
                    answer(d);
                    return;
                }
            }
        });
        poll.start();
        std::thread worker([&] {
            if (char* path = ChooseFolderWithSecurityScope("Choose a folder", "")) {
                result = path;
                std::free(path);
            }
            done = true;
        });
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
        worker.join();
        return std::make_tuple(finished && onUiThread, result);
    };

    const auto [cancelledOk, cancelled] = ask([](QFileDialog* d) { d->reject(); });
    QVERIFY(cancelledOk);
    QCOMPARE(cancelled, std::nullopt);

    // Open the folder and confirm with nothing selected, which picks the open folder. Selecting
    // an entry or typing a name instead would depend on the dialog's background listing and on
    // which field has the focus.
    const auto [chosenOk, chosen] = ask([&picked](QFileDialog* d) {
        d->setDirectory(picked.path());
        static_cast<QDialog*>(d)->done(QDialog::Accepted);
    });
    QVERIFY(chosenOk);
    QCOMPARE(chosen, std::optional<std::string>(picked.path().toStdString()));
}

void ListTest::chooserGivesUpWhenStopped()
{
    velkin::app::registerFolderChooser();
    const auto ask = [](std::stop_token stop) {
        velkin::sandboxfs::AccessRun run(stop);
        char* path = ChooseFolderWithSecurityScope("Choose a folder", "");
        const bool chose = path != nullptr;
        std::free(path);
        return chose;
    };

    // Stopped before it is asked: no dialog at all.
    std::stop_source early;
    early.request_stop();
    std::atomic<bool> earlyDone = false;
    bool earlyChose = true;
    std::thread first([&] {
        earlyChose = ask(early.get_token());
        earlyDone = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return earlyDone.load(); }, 10000));
    first.join();
    QVERIFY(!earlyChose);

    // Stopped while the dialog is open: the worker gets no folder at once and the dialog
    // closes; the stop comes from inside the dialog's own loop, as a window being closed does.
    std::stop_source stop;
    std::atomic<bool> done = false;
    bool sawDialog = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QFileDialog*>(w) && w->isVisible() && !sawDialog) {
                sawDialog = true;
                stop.request_stop();
            }
        }
    });
    poll.start();
    bool chose = true;
    std::thread worker([&] {
        chose = ask(stop.get_token());
        done = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 10000));
    worker.join();
    QVERIFY(sawDialog);
    QVERIFY(!chose);
    QVERIFY(QTest::qWaitFor(
        [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (qobject_cast<QFileDialog*>(w) && w->isVisible()) {
                    return false;
                }
            }
            return true;
        },
        10000));
}
#endif

// Supplies main() with the application object that the views and dialogs need. The .moc include
// after it holds the meta-object code of the test class, which is needed because Q_OBJECT is used
// in a .cpp file.
QTEST_MAIN(ListTest)
#include "list_test.moc"
