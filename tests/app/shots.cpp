// Renders the window in its states to PNG files in the folder given as the only argument: empty,
// a scan in progress, the results with their totals, the results sorted by size, and a dialog
// over the results. Run under an X server: scripts/screenshots.sh.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <cstdio>

#include "app/header.h"
#include "app/hits_model.h"
#include "app/ui/main_window.h"
#include "fixture.h"
#include "pacing.h"
#include "window_driver.h"

namespace {

void settle(int ms = 400)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool shoot(QWidget& window, const QString& file)
{
    settle();
    const QRect frame = window.frameGeometry();
    const QPixmap shot =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const bool ok = shot.save(file, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

template <typename Done>
void waitFor(Done done)
{
    while (!done()) {
        settle(20);
    }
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
    // The dialog state shows a move the system partly refused; nothing is really moved.
    backend.mover = [](const std::vector<velkin::MoveItem>& items, const velkin::MoveOptions&) {
        velkin::MoveOutcome outcome;
        for (size_t i = 0; i < items.size(); ++i) {
            (i == 2 ? outcome.failedPerm : outcome.moved).push_back(items[i].path);
        }
        return std::expected<velkin::MoveOutcome, velkin::Error>(outcome);
    };
    velkin::app::MainWindow window(std::move(backend));
    window.resize(720, 640);
    window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                           window.screen()->availableGeometry()));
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
    list->setCurrentIndex(list->model()->index(1, 0));
    ok = shoot(window, out + QStringLiteral("/results.png")) && ok;

    auto* sortBox = window.findChild<QComboBox*>(QStringLiteral("sortBox"));
    sortBox->setCurrentText(QStringLiteral("Size"));
    list->setCurrentIndex(list->model()->index(0, 0));
    ok = shoot(window, out + QStringLiteral("/sorted.png")) && ok;
    sortBox->setCurrentText(QStringLiteral("App"));

    window.findChild<QPushButton*>(QStringLiteral("moveButton"))->click();
    waitFor([&] { return !window.busy(); });
    ok = shoot(window, out + QStringLiteral("/dialog.png")) && ok;
    velkin::testing::closeDialogs(&window);
    return ok ? 0 : 1;
}
