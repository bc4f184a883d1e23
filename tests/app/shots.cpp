// Renders the window in its states to PNG files in the folder given as the only argument: empty,
// a scan in progress, the results grouped by app with their totals, sorted by size, the sheet
// before a move (and with ticked rows the filter hides), the focus row, the menus, a row's
// context menu, the filter, a dialog over the results, the window small
// (480 by 400) and large, the Put Back view with its runs and with one run's items, the
// leftovers of deleted apps, the offer of what an app just moved to the Trash left (and the list
// it shows), and the notice above the list when not every installed app could be
// looked at. With VELKIN_SHOTS_DARK=1 the palette is a dark one; QT_SCALE_FACTOR=2 renders at 2x. Run under an
// X server: scripts/screenshots.sh.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QStyleFactory>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/header.h"
#include "app/startup.h"
#include "app/results/hits_model.h"
#include "app/putback/put_back_dialog.h"
#include "app/ui/main_window.h"
#include "core/fs/sysfs.h"
#include "core/scan/hit.h"
#include "core/scan/orphans.h"
#include "core/trash/journal_file.h"
#include "core/trash/journal_lines.h"
#include "core/trash/trash.h"
#include "fixture.h"
#include "shot_support.h"
#include "pacing.h"
#include "../core/keyed_archive_writer.h"
#include "window_driver.h"

namespace {

using velkin::testing::settle;
using velkin::testing::shoot;

template <typename Done>
void waitFor(Done done)
{
    while (!done()) {
        settle(20);
    }
}

// Records moves as the window's run journal does, but dated as the shot wants them, so that the
// runs do not all read "now".
class DatedJournal final : public velkin::MoveJournal {
public:
    DatedJournal(const velkin::JournalFile& file, std::string run, std::chrono::seconds ago)
        : file_(file), run_(std::move(run))
    {
        time_ = std::chrono::duration_cast<std::chrono::seconds>(
                    (std::chrono::system_clock::now() - ago).time_since_epoch())
                    .count();
    }
    velkin::Error begin() override { return {}; }
    std::expected<uint64_t, velkin::Error> intend(
        const std::vector<velkin::MoveIntent>& batch) override
    {
        const uint64_t first = intents_.size();
        intents_.insert(intents_.end(), batch.begin(), batch.end());
        return first;
    }
    void moved(uint64_t seq, const velkin::MoveDone& done) override
    {
        velkin::MovedItem item = intents_.at(seq).item;
        item.trashPath = done.trashPath;
        lines_.push_back(
            velkin::encodeRecord({.run = run_, .seq = seq, .time = time_, .item = item}));
    }
    void stayed(uint64_t) override {}
    velkin::Error end() override { return file_.append(lines_); }
    std::string run() const override { return run_; }

private:
    const velkin::JournalFile& file_;
    std::string run_;
    int64_t time_ = 0;
    std::vector<velkin::MoveIntent> intents_;
    std::vector<std::string> lines_;
};

// The kind the scan gives what sits in this Library folder.
const char* kindOf(const QString& relPath)
{
    const struct {
        const char* folder;
        const char* kind;
    } kinds[] = {{"Library/Preferences/", velkin::label(velkin::FindKind::Prefs)},
                 {"Library/Application Support/", velkin::label(velkin::FindKind::Support)},
                 {"Library/Caches/", velkin::label(velkin::FindKind::Cache)},
                 {"Library/Logs/", velkin::label(velkin::FindKind::Log)},
                 {"Library/LaunchAgents/", velkin::label(velkin::FindKind::Helper)}};
    for (const auto& k : kinds) {
        if (relPath.startsWith(QLatin1String(k.folder))) {
            return k.kind;
        }
    }
    return velkin::label(velkin::FindKind::Other);
}

// Moves the files at `relPaths` under home into the Trash for real, as one run moved `ago`.
bool moveRun(velkin::testing::FixtureHome& fixture, const velkin::JournalFile& journal,
             const char* run, std::chrono::seconds ago,
             const std::vector<std::pair<QString, qint64>>& relPaths,
             const std::vector<std::string>& apps)
{
    std::vector<velkin::MoveItem> items;
    for (const auto& [rel, size] : relPaths) {
        const QString path = fixture.makeFile(rel, size);
        items.push_back({.path = path.toStdString(),
                         .kind = kindOf(rel),
                         .scope = velkin::label(velkin::FindScope::User),
                         .sizeBytes = size,
                         .app = apps.at(items.size() % apps.size())});
    }
    DatedJournal dated(journal, run, ago);
    const velkin::MoveOutcome out = velkin::moveToTrash(items, {.journal = &dated});
    return !out.ended && out.moved.size() == items.size() && !out.journalError;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velkin-shots OUTPUT_DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QApplication::setWindowIcon(velkin::app::appIcon());
    velkin::testing::useShotsAppearance();

    // A short home, so that some paths fit whole and the long ones show their shortening.
    velkin::testing::FixtureHome fixture(QDir::tempPath() + QStringLiteral("/shots-XXXXXX"),
                                         QStringLiteral("Users/kim"));
    const QString id = QStringLiteral("com.quillmoor.LanternfishStudio");
    const QString bundle = fixture.makeBundle(QStringLiteral("Lanternfish Studio.app"),
                                              QStringLiteral("Lanternfish Studio"), id);
    const QString other =
        fixture.makeBundle(QStringLiteral("Moorhen.app"), QStringLiteral("Moorhen"),
                           QStringLiteral("org.moorhen.Moorhen"));
    const struct {
        QString path;
        qint64 size;
    } leftovers[] = {
        {QStringLiteral("Library/Preferences/%1.plist").arg(id), 2300},
        {QStringLiteral("Library/Application Support/Lanternfish Studio/Projects/index.db"),
         4800000},
        {QStringLiteral("Library/Containers/%1.ThumbnailExtension/Data/cache.bin").arg(id), 91000},
        {QStringLiteral("Library/Caches/%1/fsCachedData/4F2A9C.bin").arg(id), 23000000},
        {QStringLiteral("Library/Logs/%1_crash_2026-12-14.log").arg(id), 12000},
        {QStringLiteral("Library/LaunchAgents/%1.updater.plist").arg(id), 640},
        {QStringLiteral("Library/HTTPStorages/%1.binarycookies").arg(id), 8192},
        {QStringLiteral("Library/WebKit/%1/WebsiteData/LocalStorage/file__0.localstorage").arg(id),
         65536},
        {QStringLiteral("Library/Saved Application State/%1.savedState/windows.plist").arg(id),
         3100},
    };
    for (const auto& item : leftovers) {
        fixture.makeFile(item.path, item.size);
    }
    fixture.makeRootFile(QStringLiteral("Apps/Lanternfish Studio.app/Contents/MacOS/Lanternfish"),
                         38000000);

    // The scan of Lanternfish Studio is the real one; Moorhen's is held mid-way, with a walk
    // through a large cache under way, so the window can be shown scanning.
    auto held = std::make_shared<velkin::testing::Gate>();
    velkin::ScanOptions opts{true, true, true};
    auto scanner = std::make_shared<velkin::Scanner>(fixture.scanRoots(), opts);
    auto moorhen = velkin::testing::scriptedScan(
        {{other.toStdString(), velkin::testing::ScanScript{{}, {3, 61'300'000}, held}}});
    velkin::app::Backend backend;
    backend.roots = fixture.scanRoots();
    backend.scan = [scanner, moorhen, other = other.toStdString()](
                       std::string_view path, const velkin::ScanControl& control) {
        return path == other ? moorhen(path, control) : scanner->scan(path, control);
    };
    // The dialog state shows a move the system partly refused, then one that cannot be
    // recorded; nothing is really moved.
    auto moves = std::make_shared<int>(0);
    backend.mover = [moves](const std::vector<velkin::MoveItem>& items,
                            const velkin::MoveOptions& options) {
        velkin::MoveOutcome outcome;
        if (++*moves == 2 && !options.moveUnrecorded) {
            outcome.recordRefused =
                velkin::Error::make("lock /Users/kim/Library/Application Support/velkin/"
                                    "moves.jsonl.lock: held by another process",
                                    EWOULDBLOCK)
                    .wrap("open the list of moved items");
            return outcome;
        }
        for (size_t i = 0; i < items.size(); ++i) {
            (i == 2 ? outcome.failedPerm : outcome.moved).push_back(items[i].path);
        }
        outcome.tried = items.size();
        return outcome;
    };
    velkin::app::MainWindow window(std::move(backend));
    velkin::app::placeOnScreen(&window, QSize(720, 640));
    window.show();

    bool ok = shoot(window, out + QStringLiteral("/empty.png"));

    auto* list = window.findChild<QListView*>(QStringLiteral("hitsList"));
    velkin::testing::dropUrls(&window, velkin::testing::fileUrls({bundle, other}));
    waitFor([&] { return held->arrived() > 0; });
    settle(600);  // the progress line refreshes a few times a second
    ok = shoot(window, out + QStringLiteral("/scanning.png")) && ok;
    held->open();
    waitFor([&] { return !window.busy(); });
    velkin::testing::closeDialogs(&window);

    auto* model = window.findChild<velkin::app::HitsModel*>();
    model->setData(model->index(4), Qt::Unchecked, Qt::CheckStateRole);
    list->setCurrentIndex(list->model()->index(2, 0));
    ok = shoot(window, out + QStringLiteral("/results.png")) && ok;

    // The same at the sizes a user may give it.
    for (const auto& [name, size] : {std::pair{"small", QSize(480, 400)},
                                     std::pair{"800x600", QSize(800, 600)},
                                     std::pair{"large", QSize(1100, 820)}}) {
        velkin::app::placeOnScreen(&window, size);
        ok = shoot(window, out + QStringLiteral("/%1.png").arg(QLatin1String(name))) && ok;
    }
    velkin::app::placeOnScreen(&window, QSize(720, 640));

    window.findChild<QPushButton*>(QStringLiteral("moveButton"))->click();
    ok = shoot(window, out + QStringLiteral("/sheet.png")) && ok;
    window.moveSheet()->reject();

    window.showContextMenu(list->visualRect(list->model()->index(3, 0)).center());
    ok = shoot(window, out + QStringLiteral("/menu.png")) && ok;
    window.contextMenu()->close();

    auto* filter = window.findChild<QLineEdit*>(QStringLiteral("filterField"));
    filter->setText(QStringLiteral("pref"));
    ok = shoot(window, out + QStringLiteral("/filter.png")) && ok;
    // The sheet says first that the ticked rows the filter hides stay.
    window.findChild<QPushButton*>(QStringLiteral("moveButton"))->click();
    ok = shoot(window, out + QStringLiteral("/sheet-hidden.png")) && ok;
    window.moveSheet()->reject();
    filter->clear();

    // The keyboard's row, ringed while the list has the focus (no window manager activates the
    // window here).
    QApplication::setActiveWindow(&window);
    list->setFocus();
    list->selectionModel()->setCurrentIndex(list->model()->index(3, 0),
                                            QItemSelectionModel::NoUpdate);
    ok = shoot(window, out + QStringLiteral("/focus.png")) && ok;

    // The menus, each open over the window as the Mac's bar would drop it.
    for (QAction* entry : window.menuBar()->actions()) {
        QMenu* menu = entry->menu();
        menu->popup(window.mapToGlobal(QPoint(40, 40)));
        ok = shoot(window, out + QStringLiteral("/menus-%1.png").arg(entry->text().toLower())) &&
             ok;
        menu->close();
    }

    auto* sortBox = window.findChild<QComboBox*>(QStringLiteral("sortBox"));
    sortBox->setCurrentText(QStringLiteral("Size"));
    list->setCurrentIndex(list->model()->index(0, 0));
    ok = shoot(window, out + QStringLiteral("/sorted.png")) && ok;
    sortBox->setCurrentText(QStringLiteral("App"));

    window.findChild<QPushButton*>(QStringLiteral("moveButton"))->click();
    window.moveSheet()->findChild<QPushButton*>(QStringLiteral("sheetMoveButton"))->click();
    waitFor([&] { return !window.busy(); });
    ok = shoot(window, out + QStringLiteral("/dialog.png")) && ok;
    velkin::testing::closeDialogs(&window);
    // The item the system refused is still listed and ticked: moved again, the journal is busy.
    window.findChild<QPushButton*>(QStringLiteral("moveButton"))->click();
    window.moveSheet()->findChild<QPushButton*>(QStringLiteral("sheetMoveButton"))->click();
    waitFor([&] { return !window.busy(); });
    ok = shoot(window, out + QStringLiteral("/cannot-record.png")) && ok;
    velkin::testing::closeDialogs(&window);

    // Three earlier moves, really in the Trash, for the Put Back view; of the newest one, one
    // item was emptied from the Trash since.
    using namespace std::chrono_literals;
    const velkin::JournalFile journal(*velkin::JournalFile::defaultPath());
    ok = moveRun(fixture, journal, "run-moorhen", 26h * 3,
                 {{QStringLiteral("Library/Preferences/org.moorhen.Moorhen.plist"), 1800},
                  {QStringLiteral("Library/Application Support/Moorhen/library.sqlite"), 2400000},
                  {QStringLiteral("Library/Caches/org.moorhen.Moorhen/Cache.db"), 880000}},
                 {"Moorhen"}) &&
         ok;
    ok = moveRun(fixture, journal, "run-inkwell", 25h,
                 {{QStringLiteral("Library/Preferences/com.quillmoor.Inkwell.plist"), 900}},
                 {"Inkwell", "Tidewater Notes", "Chartwell", "Lumen"}) &&
         ok;
    const std::vector<std::pair<QString, qint64>> lanternfish = {
        {QStringLiteral("Library/Preferences/%1.plist").arg(id), 2300},
        {QStringLiteral("Library/Application Support/Lanternfish Studio/Projects/index.db"),
         4800000},
        {QStringLiteral("Library/Caches/%1/fsCachedData/4F2A9C.bin").arg(id), 23000000},
        {QStringLiteral("Library/Logs/%1_crash_2026-12-14.log").arg(id), 12000},
        {QStringLiteral("Library/LaunchAgents/%1.updater.plist").arg(id), 640},
        {QStringLiteral("Library/HTTPStorages/%1.binarycookies").arg(id), 8192},
    };
    ok = moveRun(fixture, journal, "run-lanternfish", 12min, lanternfish,
                 {"Lanternfish Studio", "Moorhen", "Inkwell", "Tidewater Notes"}) &&
         ok;
    QFile::remove(fixture.home() + QStringLiteral("/.Trash/") + id +
                  QStringLiteral(".binarycookies"));

    window.findChild<QPushButton*>(QStringLiteral("showPutBackButton"))->click();
    velkin::app::PutBackDialog* putBack = window.putBackDialog();
    if (putBack == nullptr) {
        std::fprintf(stderr, "the Put Back view did not open\n");
        return 1;
    }
    waitFor([&] { return !putBack->reading(); });
    ok = shoot(*putBack, out + QStringLiteral("/putback-runs.png")) && ok;
    auto* runs = putBack->findChild<QTreeView*>(QStringLiteral("runsView"));
    runs->setCurrentIndex(runs->model()->index(0, 0));
    putBack->findChild<QPushButton*>(QStringLiteral("showItemsButton"))->click();
    auto* items = putBack->findChild<QListView*>(QStringLiteral("itemsView"));
    items->model()->setData(items->model()->index(3, 0), Qt::Unchecked, Qt::CheckStateRole);
    items->setCurrentIndex(items->model()->index(1, 0));
    ok = shoot(*putBack, out + QStringLiteral("/putback-items.png")) && ok;
    putBack->reject();

    // What apps deleted long ago left, found by the real orphan scan four months from now; one
    // cache was used ten days before then.
    const auto later = std::chrono::system_clock::now() + 24h * 120;
    const std::pair<QString, qint64> gone[] = {
        {QStringLiteral("Library/Caches/com.tidewater.Notes/Cache.db"), 41000000},
        {QStringLiteral("Library/Preferences/com.tidewater.Notes.plist"), 4100},
        {QStringLiteral("Library/Saved Application State/com.tidewater.Notes.savedState/"
                        "windows.plist"),
         2900},
        {QStringLiteral("Library/Containers/com.tidewater.Notes/Data/Library/notes.sqlite"),
         7300000},
        {QStringLiteral("Library/Caches/com.quillmoor.Inkwell/fsCachedData/1A.bin"), 650000},
        {QStringLiteral("Library/HTTPStorages/com.quillmoor.Inkwell.binarycookies"), 4096},
        {QStringLiteral("Library/Caches/org.chartwell.Chartwell/blob"), 120000},
        // Folded under the app they are of: a team's group container, a helper's cache.
        {QStringLiteral("Library/Group Containers/ABCDE12345.com.tidewater.Notes/db"), 210000},
        {QStringLiteral("Library/Caches/com.tidewater.Notes.helper/x"), 8000},
    };
    for (const auto& [rel, size] : gone) {
        fixture.makeFile(rel, size);
    }
    const auto used = std::chrono::system_clock::to_time_t(later - 24h * 10);
    const struct timespec usedAt[2] = {{used, 0}, {used, 0}};
    ::utimensat(AT_FDCWD,
                QFile::encodeName(fixture.home() +
                                  QStringLiteral("/Library/Caches/org.chartwell.Chartwell/blob"))
                    .constData(),
                usedAt, 0);
    velkin::app::Backend orphanBackend;
    orphanBackend.roots = fixture.scanRoots();
    orphanBackend.orphanRoots = fixture.scanRoots();
    orphanBackend.orphanRoots.applications = {fixture.apps().toStdString()};
    orphanBackend.orphanScan = [later](const velkin::ScanRoots& roots,
                                       const velkin::ScanControl& control) {
        return velkin::scanOrphans(roots, control, {.now = later});
    };
    velkin::app::MainWindow orphans(std::move(orphanBackend));
    velkin::app::placeOnScreen(&orphans, QSize(720, 640));
    orphans.show();
    orphans.findChild<QPushButton*>(QStringLiteral("findOrphansButton"))->click();
    waitFor([&] { return !orphans.busy(); });
    orphans.findChild<QListView*>(QStringLiteral("hitsList"))->scrollToTop();
    ok = shoot(orphans, out + QStringLiteral("/orphans.png")) && ok;

    // An app dragged to the Trash while the window is open: the offer above the list.
    const QString wavelet = fixture.makeBundle(QStringLiteral("Wavelet.app"),
                                               QStringLiteral("Wavelet"),
                                               QStringLiteral("com.wavelet.Wavelet"));
    fixture.makeFile(QStringLiteral("Library/Caches/com.wavelet.Wavelet/Cache.db"), 286000000);
    fixture.makeFile(QStringLiteral("Library/Preferences/com.wavelet.Wavelet.plist"), 3100);
    fixture.makeFile(QStringLiteral("Library/Application Support/Wavelet/library.db"), 5200000);
    const QString shotTrash = fixture.home() + QStringLiteral("/.Trash");
    QDir().mkpath(shotTrash);
    velkin::app::Backend offerBackend;
    offerBackend.roots = fixture.scanRoots();
    offerBackend.orphanRoots = fixture.scanRoots();
    offerBackend.orphanRoots.applications = {fixture.apps().toStdString()};
    offerBackend.trashes = [shotTrash] { return std::vector<std::string>{shotTrash.toStdString()}; };
    offerBackend.appGoneGrace = [](std::function<void()> done) { done(); };
    velkin::app::MainWindow offer(std::move(offerBackend));
    velkin::app::placeOnScreen(&offer, QSize(720, 640));
    offer.show();
    waitFor([&] { return offer.findChild<velkin::app::AppWatcher*>()->indexed(); });
    QDir().rename(wavelet, shotTrash + QStringLiteral("/Wavelet.app"));
    const auto* offerBar = offer.findChild<QWidget*>(QStringLiteral("trashOffer"));
    waitFor([&] { return offerBar->isVisible(); });
    ok = shoot(offer, out + QStringLiteral("/trash-offer.png")) && ok;
    offer.findChild<QPushButton*>(QStringLiteral("trashOfferShowButton"))->click();
    ok = shoot(offer, out + QStringLiteral("/trash-offer-shown.png")) && ok;

    // A drop whose index of installed apps was cut short: the notice above the list.
    velkin::app::Backend gapBackend;
    gapBackend.roots = fixture.scanRoots();
    gapBackend.roots.indexBounds.entriesPerFolder = 2;
    velkin::app::MainWindow gap(std::move(gapBackend));
    velkin::app::placeOnScreen(&gap, QSize(720, 640));
    gap.show();
    fixture.makeFile(QStringLiteral("Library/Preferences/%1.plist").arg(id), 2300);
    velkin::testing::dropUrls(&gap, velkin::testing::fileUrls({bundle}));
    waitFor([&] { return !gap.busy(); });
    velkin::testing::closeDialogs(&gap);
    ok = shoot(gap, out + QStringLiteral("/index-gap.png")) && ok;

    // The app runs: the question offers Quit and Move; after the move, macOS still lists it
    // under Login Items & Extensions. Nothing is really moved.
    const QString storeDir = fixture.home() + QStringLiteral("/btm");
    QDir().mkpath(storeDir);
    velkin::test::KeyedArchiveWriter w;
    const auto listed = btmRecord(w, {.type = velkin::kBackgroundApp,
                                      .name = "Lanternfish Studio",
                                      .identifier = "2." + id.toStdString(),
                                      .url = "file://" + bundle.toStdString() + "/"});
    const std::string store =
        velkin::test::btmStore(w, {{"1CAA5D2B-A526-49E2-9A6F-58CACBDF0AFB", {listed}}});
    QFile storeFile(storeDir + QStringLiteral("/BackgroundItems-v8.btm"));
    ok = storeFile.open(QIODevice::WriteOnly) && ok;
    storeFile.write(store.data(), static_cast<qint64>(store.size()));
    storeFile.close();
    velkin::app::Backend quitBackend;
    quitBackend.roots = fixture.scanRoots();
    auto appRuns = std::make_shared<bool>(true);
    quitBackend.checks.running = [appRuns, app = bundle.toStdString()](const std::string& path) {
        return *appRuns && path == app;
    };
    quitBackend.checks.askToQuit = [appRuns](const std::string&) { *appRuns = false; };
    quitBackend.backgroundStoreDir = storeDir.toStdString();
    quitBackend.openLoginItems = [] {};
    quitBackend.mover = [](const std::vector<velkin::MoveItem>& items, const velkin::MoveOptions&) {
        velkin::MoveOutcome outcome;
        for (const velkin::MoveItem& item : items) {
            outcome.moved.push_back(item.path);
        }
        outcome.stoppedJobs = {"gui/501/com.quillmoor.lanternfish.updater"};
        outcome.tried = items.size();
        return outcome;
    };
    velkin::app::MainWindow quitting(std::move(quitBackend));
    velkin::app::placeOnScreen(&quitting, QSize(720, 640));
    quitting.show();
    QDir().mkpath(bundle + QStringLiteral("/Contents/Library/SystemExtensions/") + id +
                  QStringLiteral(".filter.systemextension"));
    velkin::testing::dropUrls(&quitting, velkin::testing::fileUrls({bundle}));
    waitFor([&] { return !quitting.busy(); });
    velkin::testing::closeDialogs(&quitting);
    // The header's marks, wide enough to be read whole.
    velkin::app::placeOnScreen(&quitting, QSize(1200, 640));
    ok = shoot(quitting, out + QStringLiteral("/header-marks.png")) && ok;
    velkin::app::placeOnScreen(&quitting, QSize(720, 640));
    quitting.findChild<QPushButton*>(QStringLiteral("moveButton"))->click();
    ok = shoot(quitting, out + QStringLiteral("/quit-and-move.png")) && ok;
    quitting.moveSheet()->findChild<QPushButton*>(QStringLiteral("sheetQuitButton"))->click();
    waitFor([&] { return !quitting.busy(); });
    ok = shoot(quitting, out + QStringLiteral("/still-listed.png")) && ok;
    velkin::testing::closeDialogs(&quitting);

    // A drop whose scan privacy protection kept out of two Library folders: the notice.
    namespace seam = velkin::sysfs::testing;
    for (const char* folder : {"Library/Containers", "Library/HTTPStorages"}) {
        seam::injectFault(seam::Call::OpenDirAt, EPERM, seam::kAlways,
                          (fixture.home() + QLatin1Char('/') + QLatin1String(folder))
                              .toStdString());
    }
    velkin::app::Backend privacyBackend;
    privacyBackend.roots = fixture.scanRoots();
    velkin::app::MainWindow privacy(std::move(privacyBackend));
    velkin::app::placeOnScreen(&privacy, QSize(720, 640));
    privacy.show();
    velkin::testing::dropUrls(&privacy, velkin::testing::fileUrls({bundle}));
    waitFor([&] { return !privacy.busy(); });
    velkin::testing::closeDialogs(&privacy);
    ok = shoot(privacy, out + QStringLiteral("/privacy-notice.png")) && ok;
    seam::reset();

    // What another user owns (here the folders the finds sit in): the sheet says an
    // administrator's approval will be asked, and the summary after it was given.
    for (const char* folder : {"Library/Application Support", "Library/Caches"}) {
        const QByteArray path = QFile::encodeName(fixture.home() + QLatin1Char('/') +
                                                  QLatin1String(folder));
        (void)::chown(path.constData(), 61234, 61234);
    }
    velkin::app::Backend adminBackend;
    adminBackend.roots = fixture.scanRoots();
    velkin::privileged::Elevation approved;
    approved.argv = {"/usr/bin/pkexec"};
    adminBackend.moveOptions.elevation = approved;
    adminBackend.mover = [](const std::vector<velkin::MoveItem>& items,
                            const velkin::MoveOptions&) {
        velkin::MoveOutcome outcome;
        for (const velkin::MoveItem& item : items) {
            outcome.moved.push_back(item.path);
        }
        outcome.tried = items.size();
        return outcome;
    };
    velkin::app::MainWindow admin(std::move(adminBackend));
    velkin::app::placeOnScreen(&admin, QSize(720, 640));
    admin.show();
    velkin::testing::dropUrls(&admin, velkin::testing::fileUrls({bundle}));
    waitFor([&] { return !admin.busy(); });
    velkin::testing::closeDialogs(&admin);
    admin.findChild<QPushButton*>(QStringLiteral("moveButton"))->click();
    ok = shoot(admin, out + QStringLiteral("/sheet-administrator.png")) && ok;
    admin.moveSheet()->findChild<QPushButton*>(QStringLiteral("sheetMoveButton"))->click();
    waitFor([&] { return !admin.busy(); });
    ok = shoot(admin, out + QStringLiteral("/moved-approved.png")) && ok;
    velkin::testing::closeDialogs(&admin);
    return ok ? 0 : 1;
}
