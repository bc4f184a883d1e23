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
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "app/folder_chooser.h"
#include "app/hits_delegate.h"
#include "app/hits_model.h"
#include "app/shorten_path.h"
#include "sandboxfs/bridge.h"

using velkin::Hit;
using velkin::app::HitsDelegate;
using velkin::app::HitsModel;
using velkin::app::hitsRowLayout;
using velkin::app::shortenPathMiddle;

namespace {

std::vector<Hit> makeHits(int n, const std::string& prefix = "/Users/kim/Library/Caches/item")
{
    std::vector<Hit> hits;
    for (int i = 0; i < n; ++i) {
        hits.push_back({prefix + std::to_string(i), "Cache", "User", i * 1024, true});
    }
    return hits;
}

std::size_t codePoints(const std::string& s)
{
    return static_cast<std::size_t>(QString::fromStdString(s).toUcs4().size());
}

}  // namespace

class ListTest : public QObject {
    Q_OBJECT

private slots:
    void modelPassesTheTester();
    void modelIgnoresRowsOutsideTheList();
    void keepRowsRemovesRunsInOrder();
    void kindLabels();
    void shortensInTheMiddle();
    void rowLayoutColumns();
    void clicksInARow();
#ifdef VELKIN_PORTABLE_FOLDER_BRIDGE
    void chooserRunsOnTheUiThread();
#endif
};

void ListTest::modelPassesTheTester()
{
    HitsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setHits(makeHits(50));
    QVERIFY(model.setData(model.index(3), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(model.index(3).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    model.selectAll();
    QVERIFY(model.hits()[3].Selected);

    std::vector<char> keep(50, 1);
    keep[0] = keep[7] = keep[8] = keep[49] = 0;
    QCOMPARE(model.keepRows(keep), 4u);
    std::vector<char> scattered(46, 0);
    for (std::size_t i = 0; i < scattered.size(); i += 2) {
        scattered[i] = 1;  // more runs than are removed one by one
    }
    QCOMPARE(model.keepRows(scattered), 23u);
    model.setHits({});
}

void ListTest::modelIgnoresRowsOutsideTheList()
{
    HitsModel model;
    model.setHits(makeHits(2));
    const QModelIndex stale = model.index(1);
    model.setHits(makeHits(1));
    // An index kept from a longer list (a row delegate's late click) reads and writes nothing.
    QVERIFY(!model.setData(stale, Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!model.data(stale, Qt::CheckStateRole).isValid());
    QVERIFY(model.hits()[0].Selected);
}

void ListTest::keepRowsRemovesRunsInOrder()
{
    HitsModel model;
    std::vector<Hit> hits = makeHits(6);
    hits[4].Selected = false;
    model.setHits(hits);
    const auto generation = model.generation();
    QSignalSpy removed(&model, &HitsModel::rowsRemoved);

    QCOMPARE(model.keepRows({1, 1, 1, 1, 1, 1}), 0u);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(model.generation(), generation);

    QCOMPARE(model.keepRows({0, 1, 0, 0, 1, 1}), 3u);
    QCOMPARE(removed.count(), 2);
    const std::vector<Hit> expected{hits[1], hits[4], hits[5]};
    QCOMPARE(model.hits(), expected);
    QVERIFY(model.generation() != generation);
}

void ListTest::kindLabels()
{
    struct Case {
        const char* kind;
        const char* scope;
        QString label;
    };
    const Case cases[] = {
        {"Cache", "User", QStringLiteral("Cache (User)")},
        {"App", "", QStringLiteral("App")},
        {"App", "System", QStringLiteral("App")},
        {"Prefs", "", QStringLiteral("Prefs")},
        {"Helper", "System", QStringLiteral("Helper (System)")},
    };
    for (const Case& c : cases) {
        QCOMPARE(velkin::app::kindLabel(Hit{"/x", c.kind, c.scope, 0, true}), c.label);
    }
}

void ListTest::shortensInTheMiddle()
{
    const std::string sixty(60, 'a');
    QCOMPARE(shortenPathMiddle(sixty, 60), sixty);

    std::string sixtyOne;
    for (int i = 0; i < 61; ++i) {
        sixtyOne += static_cast<char>('A' + i % 26);
    }
    const std::string shortened = shortenPathMiddle(sixtyOne, 60);
    QCOMPARE(shortened, sixtyOne.substr(0, 29) + "\u2026" + sixtyOne.substr(31));
    QCOMPARE(codePoints(shortened), 60u);

    // Sixty characters of two and three bytes each are sixty characters: not shortened.
    std::string wide;
    for (int i = 0; i < 30; ++i) {
        wide += "ä語";
    }
    QCOMPARE(shortenPathMiddle(wide, 60), wide);
    const std::string wider = wide + "ö";
    const std::string cut = shortenPathMiddle(wider, 60);
    QCOMPARE(codePoints(cut), 60u);
    QVERIFY(QString::fromStdString(cut).startsWith(QStringLiteral("ä語")));
    QVERIFY(QString::fromStdString(cut).endsWith(QStringLiteral("語ö")));

    // A stray byte counts as one character and comes out as U+FFFD once the text is cut.
    const std::string invalid = "\xff" + std::string(70, 'b');
    const std::string repaired = shortenPathMiddle(invalid, 60);
    QCOMPARE(repaired.substr(0, 3), std::string("\uFFFD"));
    QCOMPARE(codePoints(repaired), 60u);
    QCOMPARE(shortenPathMiddle("\xff/x", 60), std::string("\xff/x"));
}

void ListTest::rowLayoutColumns()
{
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
    QCOMPARE(delegate.sizeHint(option, {}).height(), velkin::app::kHitsRowMinHeight);
}

void ListTest::clicksInARow()
{
    HitsModel model;
    const std::string longPrefix =
        "/Users/kim/Library/Application Support/com.quillmoor.Lanternfish/Profiles/default/item";
    model.setHits(makeHits(200, longPrefix));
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
    QVERIFY(model.index(199).data(HitsModel::DisplayPathRole).toString().contains(QChar(0x2026)));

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
#endif

QTEST_MAIN(ListTest)
#include "list_test.moc"
