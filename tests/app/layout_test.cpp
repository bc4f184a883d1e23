// The window's layout and words: where a remembered frame goes, the note's contrast, the kinds
// as the window words them, the column headings' sort, the compact header and the filter's count.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolBar>

#include "app/contrast.h"
#include "app/jobs/worker.h"
#include "app/results/grouped_rows.h"
#include "app/results/hits_delegate.h"
#include "app/results/hits_model.h"
#include "app/results/kind_words.h"
#include "app/results/sort_header.h"
#include "app/startup.h"
#include "app/ui/main_window.h"
#include "app/window_frame.h"
#include "fixture.h"
#include "window_driver.h"

using velkin::FindKind;
using velkin::FindScope;
using velkin::Hit;
using velkin::app::Backend;
using velkin::app::GroupedRows;
using velkin::app::HitsModel;
using velkin::app::MainWindow;
using velkin::app::Worker;
using velkin::testing::dropUrls;
using velkin::testing::fileUrls;
using velkin::testing::FixtureHome;

namespace {

// Milliseconds allowed for a scan after a drop, and for the workers to end in cleanup().
constexpr int kJobWait = 20000;

}  // namespace

// Each slot runs between init() and cleanup(), which give it fresh files and empty settings. Tests
// that need a window make it themselves, because the frame test has to write settings before one
// opens.
class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void savedFramesLandOnAScreen();
    void frameIsRestoredAndKeptOnTheScreen();
    void noteContrastsInEveryPalette();
    void kindsInPeoplesWords();
    void columnHeadingsSortWithinEachApp();
    void headerShrinksAndTheFilterCounts();

private:
    // Makes a new backend for each window, as the frame test opens several. It reads the fixture's
    // roots, so init() must have run.
    Backend backend() const
    {
        Backend b;
        b.roots = fixture_->scanRoots();
        b.checks.protectedReason = [](const std::string&) { return std::string(); };
        b.checks.running = [](const std::string&) { return false; };
        return b;
    }
    // Waits until the window is exposed, since the tests read visibility, positions and drawn
    // pixels. The fixed size keeps those measurements comparable from run to run.
    void makeWindow()
    {
        window_ = std::make_unique<MainWindow>(backend());
        window_->resize(720, 640);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void drop(const QStringList& bundles)
    {
        QVERIFY(dropUrls(window_.get(), fileUrls(bundles)));
        QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
    }
    // Finds a widget by its object name; T is only needed where more than a plain QWidget is used.
    // Returns null if there is none.
    template <typename T = QWidget>
    T* child(const char* name)
    {
        return window_->findChild<T*>(QString::fromLatin1(name));
    }
    HitsModel& model() { return *window_->findChild<HitsModel*>(); }
    QListView* list() { return child<QListView>("hitsList"); }
    // The list as shown: each row's app, and its path ("" for an app's header row).
    QList<std::pair<int, QString>> shownRows()
    {
        // Read from the list's own model in display order, so sorting, filtering and header rows
        // are all reflected. The empty path is how callers tell a header from an item.
        QList<std::pair<int, QString>> rows;
        QAbstractItemModel* shown = list()->model();
        for (int r = 0; r < shown->rowCount(); ++r) {
            const QModelIndex i = shown->index(r, 0);
            rows.append({i.data(HitsModel::AppRole).toInt(),
                         i.data(GroupedRows::IsHeaderRole).toBool()
                             ? QString()
                             : i.data(HitsModel::PathRole).toString()});
        }
        return rows;
    }
    // Looks the path up in the full model, so the filter has no effect on it. Returns -1 for a
    // path that has no hit.
    int64_t sizeOf(const QString& path)
    {
        for (const Hit& hit : model().hits()) {
            if (QString::fromStdString(hit.Path) == path) {
                return hit.SizeBytes;
            }
        }
        return -1;
    }

    std::unique_ptr<FixtureHome> fixture_;
    std::unique_ptr<MainWindow> window_;
    QString lanternfish_, moorhen_;
};

void LayoutTest::init()
{
    fixture_ = std::make_unique<FixtureHome>();
    QVERIFY(fixture_->isValid());
    lanternfish_ =
        fixture_->makeBundle(QStringLiteral("Lanternfish.app"), QStringLiteral("Lanternfish"),
                             QStringLiteral("com.quillmoor.Lanternfish"));
    moorhen_ = fixture_->makeBundle(QStringLiteral("Moorhen.app"), QStringLiteral("Moorhen"),
                                    QStringLiteral("org.moorhen.Moorhen"));
    fixture_->makeFile(QStringLiteral("Library/Preferences/com.quillmoor.Lanternfish.plist"), 300);
    fixture_->makeFile(QStringLiteral("Library/Caches/com.quillmoor.Lanternfish/blob"), 7000);
    // The one file here that is worded as a saved window state, which kindsInPeoplesWords() looks
    // for in the list.
    fixture_->makeFile(
        QStringLiteral("Library/Saved Application State/com.quillmoor.Lanternfish.savedState/w"),
        20);
    fixture_->makeFile(QStringLiteral("Library/Preferences/org.moorhen.Moorhen.plist"), 40);
    fixture_->makeFile(QStringLiteral("Library/Application Support/Moorhen/db"), 90000);
    // A frame left by an earlier run would decide where the window opens.
    QSettings().clear();
}

void LayoutTest::cleanup()
{
    // The window first, then its workers, then the files they may still be reading.
    window_.reset();
    QTRY_COMPARE_WITH_TIMEOUT(Worker::running(), 0, kJobWait);
    fixture_.reset();
    // Comes after the window is gone, so that what it saved on closing is cleared too.
    QSettings().clear();
}

// Checks the placing by numbers alone, with made-up screens and no window, so the result doesn't
// depend on the machine's displays.
void LayoutTest::savedFramesLandOnAScreen()
{
    // Its right edge is at 1440 and its bottom at 25 + 875 = 900; the results in the table follow
    // from these.
    const QRect laptop(0, 25, 1440, 875);   // below the menu bar
    const QRect monitor(1440, 0, 2560, 1440);
    const QRect small(0, 0, 800, 600);
    // A frame is moved no further than needed. Off the right edge, x becomes 1440 - 720 = 720; off
    // the bottom, y becomes 900 - 640 = 260. One larger than its screen is cut to the screen's
    // size. Across two screens, 1300 to 2020 has 140 pixels on the laptop and 580 on the monitor,
    // so it goes to the monitor at x 1440.
    const struct {
        const char* what;
        QRect saved;
        QList<QRect> screens;
        // A frame that touches no screen is centred on the fallback instead: x is (1440 - 720) / 2
        // = 360, and y is 25 + (875 - 640) / 2 = 142, rounded down.
        QRect placed;
    } cases[] = {
        {"inside: unchanged", {100, 100, 720, 640}, {laptop}, {100, 100, 720, 640}},
        {"title bar under the menu bar", {100, 0, 720, 640}, {laptop}, {100, 25, 720, 640}},
        {"off the right edge", {1000, 100, 720, 640}, {laptop}, {720, 100, 720, 640}},
        {"off the bottom", {100, 600, 720, 640}, {laptop}, {100, 260, 720, 640}},
        {"left and above", {-300, -200, 720, 640}, {laptop}, {0, 25, 720, 640}},
        {"larger than the screen", {50, 50, 1000, 900}, {small}, {0, 0, 800, 600}},
        {"on the second screen", {2000, 300, 720, 640}, {laptop, monitor}, {2000, 300, 720, 640}},
        {"across both: the one it covers most", {1300, 100, 720, 640}, {laptop, monitor},
         {1440, 100, 720, 640}},
        {"its screen unplugged: centred on the fallback", {2000, 300, 720, 640}, {laptop},
         {360, 142, 720, 640}},
        {"a large frame after the monitor went", {1500, 0, 2400, 1400}, {small},
         {0, 0, 800, 600}},
    };
    for (const auto& c : cases) {
        const QList<QRect> screens = c.screens;
        // The first screen of each case is the fallback, so no case may have an empty list of
        // screens.
        const QRect fallback = screens.front();
        const QRect placed = velkin::app::placedFrame(c.saved, screens, fallback);
        QVERIFY2(placed == c.placed,
                 qPrintable(QStringLiteral("%1: %2,%3 %4x%5")
                                .arg(QString::fromLatin1(c.what))
                                .arg(placed.x())
                                .arg(placed.y())
                                .arg(placed.width())
                                .arg(placed.height())));
        // A check apart from the table: the whole frame must lie on one screen. One that straddles
        // two fails even if the table expects it.
        bool onOne = false;
        for (const QRect& s : screens) {
            onOne = onOne || s.contains(placed);
        }
        QVERIFY2(onOne || fallback.contains(placed), c.what);
    }
}

void LayoutTest::frameIsRestoredAndKeptOnTheScreen()
{
    auto window = velkin::app::openMainWindow({}, backend());
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The screen without the room kept for panels and menu bars. The saved frames below are worked
    // out from it, so they suit a display of whatever size.
    const QRect room = window->screen()->availableGeometry();
    const QRect chosen(room.left() + 30, room.top() + 40, 680, 500);
    window->setGeometry(chosen);
    // The window system may apply a new geometry later, so it is waited for before closing.
    QTRY_COMPARE(window->geometry(), chosen);
    // Closed before it is destroyed, as a user would do it; the next window must then open where
    // this one was.
    QVERIFY(window->close());
    window.reset();

    window = velkin::app::openMainWindow({}, backend());
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->geometry(), chosen);
    // The thickness of the window's decorations on each side, in the order left, top, right,
    // bottom. With the content's top at 100 and the frame's at 72, the top margin is 28.
    const QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                         window->geometry().top() - window->frameGeometry().top(),
                         window->frameGeometry().right() - window->geometry().right(),
                         window->frameGeometry().bottom() - window->geometry().bottom());
    QVERIFY(window->close());
    window.reset();

    // Saved on a larger screen, or one no longer there: fully on this one, title bar included.
    for (const QRect saved : {QRect(room.right() + 400, room.top() + 100, 720, 640),
                              QRect(room.left() - 100, room.top() - 300, room.width() + 600,
                                    room.height() + 500)}) {
        // The first frame starts beyond the right edge and touches nothing of this screen. The
        // second overlaps it but is larger both ways, so it has to shrink as well as move.
        QSettings settings;
        settings.setValue(QStringLiteral("window/frame"), saved);
        // The two settings describe one window: the frame with its decorations, and the content
        // without them. They have to agree, so the margins measured above are taken off here.
        settings.setValue(QStringLiteral("window/geometry"), saved.marginsRemoved(frame));
        settings.sync();
        window = velkin::app::openMainWindow({}, backend());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The frame's rectangle is checked, not the content's, so a title bar above the screen's
        // top would fail.
        QVERIFY2(room.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())));
        QVERIFY(window->close());
        window.reset();
    }

    // A frame that makes no sense is passed over: the window opens as it first does.
    QSettings settings;
    // Three by three pixels is a valid rectangle, but no window could be used at that size.
    settings.setValue(QStringLiteral("window/frame"), QRect(0, 0, 3, 3));
    settings.sync();
    window = velkin::app::openMainWindow({}, backend());
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Only the centre is compared, so the window's first size may change without touching this
    // test.
    QCOMPARE(window->geometry().center(), room.center());
}

void LayoutTest::noteContrastsInEveryPalette()
{
    // The ratio itself, against WCAG's own figures.
    QCOMPARE(qRound(velkin::app::contrastRatio(Qt::black, Qt::white) * 100), 2100);
    // Ratios are compared to two decimals by rounding them times 100: equal colours give 1.00, and
    // this grey on white gives 4.54.
    QCOMPARE(qRound(velkin::app::contrastRatio(Qt::white, Qt::white) * 100), 100);
    QCOMPARE(qRound(velkin::app::contrastRatio(QColor(118, 118, 118), Qt::white) * 100), 454);
    // A see-through colour is blended onto the background before it is measured: black at alpha
    // 128 over white leaves 255 - 128 = 127 in each channel.
    QCOMPARE(qRound(velkin::app::contrastRatio(QColor(0, 0, 0, 128), Qt::white) * 100),
             qRound(velkin::app::contrastRatio(QColor(127, 127, 127), Qt::white) * 100));

    // Starts from the style's palette and replaces the three colours the note depends on; the
    // other roles keep the style's values.
    const auto palette = [](QColor window, QColor text, QColor placeholder) {
        QPalette p = QApplication::style()->standardPalette();
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::PlaceholderText, placeholder);
        return p;
    };
    const struct {
        const char* what;
        QPalette palette;
    } cases[] = {
        {"the style's own", QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette()},
        {"light, a faint grey",
         palette(QColor(236, 236, 236), Qt::black, QColor(0, 0, 0, 64))},
        {"light, a pale grey", palette(QColor(246, 246, 246), Qt::black, QColor(170, 170, 170))},
        {"dark", palette(QColor(40, 40, 42), QColor(232, 232, 234), QColor(152, 152, 158))},
        {"dark, a dim grey", palette(QColor(30, 30, 32), QColor(230, 230, 230), QColor(78, 78, 80))},
    };
    // Made before the palettes change, so the note has to follow a change while the window is
    // open, not just pick its colour at the start.
    makeWindow();
    QLabel* note = child<QLabel>("infoLabel");
    // Kept to be put back at the end, as the palette belongs to the whole application.
    const QPalette before = QApplication::palette();
    for (const auto& c : cases) {
        QApplication::setPalette(c.palette);
        // Lets pending events run, so that the label has taken the new palette before its colours
        // are read.
        QCoreApplication::processEvents();
        const QColor background = note->palette().color(QPalette::Window);
        // Asks the label for the role it draws with, so the check holds whichever palette entry
        // carries the note's colour.
        const QColor drawn = note->palette().color(note->foregroundRole());
        const double ratio = velkin::app::contrastRatio(drawn, background);
        // 4.5 to 1 is WCAG's AA minimum for text of normal size.
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(c.what)).arg(ratio)));
        // Still a grey note, not the text's colour.
        QVERIFY2(drawn.rgb() != c.palette.color(QPalette::WindowText).rgb() || ratio < 7, c.what);
        // And drawn so: its darkest (or lightest) pixels contrast as much.
        const QImage shot = note->grab().toImage();
        // Starts at 1, the lowest ratio there is. Smoothed edges of letters contrast less than
        // their strokes, so the best pixel is what counts.
        double best = 1;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                best = std::max(best, velkin::app::contrastRatio(shot.pixelColor(x, y), background));
            }
        }
        QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("%1 drawn: %2").arg(QString::fromLatin1(c.what)).arg(best)));
    }
    // The tests share one process, so a palette left behind would colour those that run after this
    // one.
    QApplication::setPalette(before);
}

void LayoutTest::kindsInPeoplesWords()
{
    using velkin::app::kindWords;
    // The scope is added in brackets, except for a file inside the bundle and for the app itself.
    // The path matters for Other: under Saved Application State it becomes a saved window state,
    // elsewhere it stays "Other".
    const struct {
        FindKind kind;
        FindScope scope;
        const char* path;
        const char* words;
    } cases[] = {
        {FindKind::Support, FindScope::User, "/u/Library/Application Support/Moorhen", "App data (User)"},
        {FindKind::Prefs, FindScope::Bundle, "/a.plist", "Preferences"},
        {FindKind::Other, FindScope::User,
         "/u/Library/Saved Application State/com.moorhen.savedState/w", "Saved window state (User)"},
        {FindKind::Other, FindScope::System, "/Library/Somewhere/x", "Other (System)"},
        {FindKind::Cache, FindScope::User, "/u/Library/Caches/x", "Cache (User)"},
        {FindKind::App, FindScope::System, "/Applications/X.app", "App"},
        {FindKind::Receipt, FindScope::System, "/var/db/receipts/x.bom", "Installer receipt (System)"},
    };
    for (const auto& c : cases) {
        QCOMPARE(kindWords(c.kind, c.scope, c.path), QString::fromLatin1(c.words));
        // From the words a journal keeps, the same; the stored words themselves never change.
        QCOMPARE(kindWords(velkin::label(c.kind), velkin::label(c.scope), c.path),
                 QString::fromLatin1(c.words));
    }
    // "App data" is only how this kind is shown; the stored label stays "Support", so words
    // already written in a journal still match.
    QCOMPARE(QString::fromLatin1(velkin::label(FindKind::Support)), QStringLiteral("Support"));
    // A kind the table of words doesn't know is shown as it stands, with its scope, rather than
    // dropped.
    QCOMPARE(kindWords("Gadget", "User", "/x"), QStringLiteral("Gadget (User)"));

    // The kind column never cuts a kind short, at any font size.
    for (const int pixels : {9, 13, 20, 32}) {
        // The column's width is worked out from the font, so it is tried from very small to very
        // large sizes.
        QFont font = QApplication::font();
        font.setPixelSize(pixels);
        const QFontMetrics fm(font);
        const QRect kind =
            velkin::app::hitsRowLayout(QRect(0, 0, 900, 40), velkin::app::kindColumnWidth(font)).kind;
        for (const QString& words : velkin::app::allKindWords()) {
            // The longest wording must leave at least 8 pixels of the column free.
            QVERIFY2(fm.horizontalAdvance(words) <= kind.width() - 8,
                     qPrintable(QStringLiteral("%1 at %2 px").arg(words).arg(pixels)));
        }
    }

    // The window shows the words, and finds by either.
    makeWindow();
    drop({lanternfish_, moorhen_});
    // Taken from each row of the list, headers included, so the checks below ask whether a wording
    // is among them and not how many there are.
    QStringList kinds;
    for (int r = 0; r < list()->model()->rowCount(); ++r) {
        kinds << list()->model()->index(r, 0).data(HitsModel::KindTextRole).toString();
    }
    QVERIFY2(kinds.contains(QStringLiteral("Saved window state (User)")), qPrintable(kinds.join(',')));
    QVERIFY2(kinds.contains(QStringLiteral("App data (User)")), qPrintable(kinds.join(',')));
    for (const char* text : {"app data", "support"}) {
        // The first text is the wording shown, the second the stored word; each replaces the one
        // before.
        child<QLineEdit>("filterField")->setText(QString::fromLatin1(text));
        QCOMPARE(list()->model()->rowCount(), 2);  // Moorhen's header over its data
    }
}

void LayoutTest::columnHeadingsSortWithinEachApp()
{
    makeWindow();
    drop({lanternfish_, moorhen_});
    auto* header = child<velkin::app::SortHeader>("sortHeader");
    QVERIFY(header != nullptr && header->isVisible());
    // Above the rows, its columns over theirs.
    QVERIFY(header->mapTo(window_.get(), QPoint()).y() < list()->viewport()->mapTo(window_.get(), QPoint()).y());
    auto* sortBox = child<QComboBox>("sortBox");
    // Clicks the middle of a heading. The section is its logical index, which the header turns
    // into a position, so the columns' widths don't matter.
    const auto clickHeading = [&](int section) {
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    // The order before a heading is clicked. The App order must bring exactly this back, and no
    // sort may add or lose a row.
    const QList<std::pair<int, QString>> delivered = shownRows();

    // Each app's header above its rows, the apps in the order dropped, the rows by `less`.
    const auto grouped = [&](const auto& less) {
        const auto rows = shownRows();
        if (rows.size() != delivered.size()) {
            return false;
        }
        for (int i = 0; i < rows.size(); ++i) {
            const bool header = rows[i].second.isEmpty();
            // A header must stand at the top and wherever the app changes, and nowhere else, so a
            // missing header fails just as an extra one does.
            if (header != (i == 0 || rows[i].first != rows[i - 1].first)) {
                return false;
            }
            // The app's number may not fall from one row to the next: sorting works inside each
            // app and leaves the apps in the order they were dropped.
            if (i > 0 && rows[i].first < rows[i - 1].first) {
                return false;
            }
            // Compares neighbours only when both are items, so the first item under a header is
            // not held against the app above. Equal sizes or names pass in either order.
            if (i > 0 && !header && !rows[i - 1].second.isEmpty() &&
                less(rows[i].second, rows[i - 1].second)) {
                return false;
            }
        }
        return true;
    };
    // The last part of the path in lower case, so that capitals don't affect the order.
    const auto name = [](const QString& p) { return p.section(QLatin1Char('/'), -1).toLower(); };
    const struct {
        int section;
        const char* box;
        Qt::SortOrder arrow;
        // True if its first argument, the later row, belongs before the second. For Size
        // descending that is a later row larger than the one above it.
        std::function<bool(const QString&, const QString&)> outOfOrder;  // later before earlier
    } cases[] = {
        {2, "Size", Qt::DescendingOrder, [&](const QString& a, const QString& b) { return sizeOf(a) > sizeOf(b); }},
        {2, "Size", Qt::AscendingOrder, [&](const QString& a, const QString& b) { return sizeOf(a) < sizeOf(b); }},
        {3, "Name", Qt::AscendingOrder, [&](const QString& a, const QString& b) { return name(a) < name(b); }},
        {3, "Name", Qt::DescendingOrder, [&](const QString& a, const QString& b) { return name(a) > name(b); }},
    };
    // The cases depend on their order: the first click on a heading sorts its usual way and the
    // second turns it round. Size starts with the largest, Name with the first letter.
    for (const auto& c : cases) {
        clickHeading(c.section);
        QCOMPARE(sortBox->currentText(), QString::fromLatin1(c.box));
        QCOMPARE(header->sortIndicatorSection(), c.section);
        QCOMPARE(header->sortIndicatorOrder(), c.arrow);
        QVERIFY2(grouped(c.outOfOrder), c.box);
        // Guards against a heading that moves its arrow but leaves the rows as they were.
        QVERIFY(shownRows() != delivered);
    }
    // The tick box's column sorts nothing; the menu's App order takes the arrow away.
    clickHeading(0);
    // Name is still there from the last case above, so the click changed nothing.
    QCOMPARE(sortBox->currentText(), QStringLiteral("Name"));
    sortBox->setCurrentText(QStringLiteral("App"));
    QCOMPARE(shownRows(), delivered);
    // -1 means that no section carries the arrow.
    QCOMPARE(header->sortIndicatorSection(), -1);
    sortBox->setCurrentText(QStringLiteral("Kind"));
    QCOMPARE(header->sortIndicatorSection(), 1);
}

// The same window is looked at empty and then after a drop. Positions are taken in the window's
// own coordinates, so the two can be compared.
void LayoutTest::headerShrinksAndTheFilterCounts()
{
    makeWindow();
    auto* big = child("bigHeader");
    auto* filter = child<QLineEdit>("filterField");
    QVERIFY(big->isVisible());
    QVERIFY(child("compactHeader") == nullptr || !child("compactHeader")->isVisible());
    // No bare toolbar, nor room kept for it, above the big header.
    QVERIFY(!window_->findChild<QToolBar*>()->isVisible());
    QCOMPARE(window_->centralWidget()->y(), 0);
    // Where the centre starts while the big header is shown, kept to measure how much room it
    // gives up.
    const int emptyTop = child("center")->mapTo(window_.get(), QPoint()).y();

    drop({lanternfish_, moorhen_});
    QVERIFY(!big->isVisible());
    auto* compact = child("compactHeader");
    QVERIFY(compact != nullptr && compact->isVisible());
    // The list takes the header's room; the header is one line of the toolbar.
    const int listTop = child("center")->mapTo(window_.get(), QPoint()).y();
    // The centre must move up by more than 100 pixels: from 180, it would have to start above 80.
    QVERIFY2(listTop < emptyTop - 100, qPrintable(QStringLiteral("%1 %2").arg(listTop).arg(emptyTop)));
    // Measured against the header's own font, so it holds at other text sizes; three line heights
    // leave room for padding around one line.
    QVERIFY(compact->height() <= 3 * QFontMetrics(compact->font()).height());
    // The filter at the top right, in the toolbar.
    QVERIFY(filter->isVisible());
    QVERIFY(window_->findChild<QToolBar*>()->isAncestorOf(filter));
    // The field's top right corner. In a window 720 wide it has to lie beyond x 540, in the last
    // quarter.
    const QPoint at = filter->mapTo(window_.get(), QPoint(filter->width(), 0));
    QVERIFY(at.y() < listTop);
    QVERIFY(at.x() > window_->width() * 3 / 4);

    auto* count = child<QLabel>("shownCount");
    QVERIFY(!count->isVisible());
    // Rows of the full model, which has no header rows, so this is the number of items and the
    // total that the count should name.
    const int all = model().rowCount();
    QVERIFY(all >= 6);
    // Written in lower case while the file's name has a capital, so the filter must ignore case.
    // Only the preferences file matches, not the bundle or the cache.
    filter->setText(QStringLiteral("lanternfish.plist"));
    QVERIFY(count->isVisible());
    QCOMPARE(count->text(), QStringLiteral("1 of %1 shown").arg(all));
    filter->setText(QStringLiteral("moorhen"));
    // Counts the shown rows without the headers, because the label speaks of items. Taking the
    // number from the list ties the label to what is really on show.
    int items = 0;
    for (const auto& row : shownRows()) {
        items += row.second.isEmpty() ? 0 : 1;
    }
    QVERIFY(items >= 2 && items < all);
    QCOMPARE(count->text(), QStringLiteral("%1 of %2 shown").arg(items).arg(all));
    filter->clear();
    // Without a filter there is nothing to count, so the label goes away instead of saying that
    // all are shown.
    QVERIFY(!count->isVisible());
}

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
