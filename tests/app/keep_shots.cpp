// Renders the states of Reset, the never-list and the list's export to PNG files in the folder
// given: a row's context menu, the Reset sheet, and the Settings list. VELKIN_SHOTS_DARK=1 and
// QT_SCALE_FACTOR=2 as for velkin-shots. Run under an X server.
#include <QApplication>
#include <QDir>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>

#include "app/header.h"
#include "app/startup.h"
#include "app/results/grouped_rows.h"
#include "app/results/hits_model.h"
#include "app/ui/main_window.h"
#include "app/ui/settings_dialog.h"
#include "core/settings/exclusions.h"
#include "fixture.h"
#include "shot_support.h"
#include "window_driver.h"

namespace {

using velkin::testing::settle;
using velkin::testing::shoot;

}  // namespace

// Sets up a made-up home with one app and its leftovers, scans it in a MainWindow and saves three
// pictures of the result. The order matters: the fixture comes before the settings and the window,
// so that both use its home, and the drop must finish before rows are looked up. Later steps open
// a menu, a sheet and a dialog in turn, closing one before the next is pictured. The exit code is
// 2 for wrong arguments, 1 when a picture fails and 0 otherwise.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velkin-keep-shots OUTPUT_DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QApplication::setWindowIcon(velkin::app::appIcon());
    velkin::testing::useShotsAppearance();

    velkin::testing::FixtureHome fixture(QDir::tempPath() + QStringLiteral("/keep-shots-XXXXXX"),
                                         QStringLiteral("Users/kim"));
    const QString id = QStringLiteral("us.zoom.xos");
    const QString zoom =
        fixture.makeBundle(QStringLiteral("zoom.us.app"), QStringLiteral("Zoom"), id);
    for (const auto& [path, size] :
         {std::pair{QStringLiteral("Library/Preferences/%1.plist").arg(id), 2300},
          std::pair{QStringLiteral("Library/Application Support/zoom.us/data/zoomus.enc.db"),
                    4800000},
          std::pair{QStringLiteral("Library/Caches/%1/Cache.db").arg(id), 23000000},
          std::pair{QStringLiteral("Library/Logs/zoom.us/zoom_stdout_stderr.log"), 12000},
          std::pair{QStringLiteral("Library/HTTPStorages/%1.binarycookies").arg(id), 8192},
          std::pair{QStringLiteral("Library/Saved Application State/%1.savedState/windows.plist")
                        .arg(id),
                    3100}}) {
        fixture.makeFile(path, size);
    }
    // The bundle lies beside home, not in it, so its executable is made from the fixture's root.
    fixture.makeRootFile(QStringLiteral("Apps/zoom.us.app/Contents/MacOS/zoom.us"), 38000000);
    (void)velkin::updateSettings(velkin::defaultSettingsPath().value_or(std::string()),
                                 [&](velkin::Exclusions& ex) {
                                     // One item and one app give the Settings list two rows; the
                                     // row selected further down, item(1), needs both.
                                     ex.items = {fixture.home().toStdString() +
                                                 "/Library/Application Support/Shared Fonts"};
                                     ex.apps = {"com.quillmoor.Lanternfish"};
                                 });

    velkin::app::Backend backend;
    backend.roots = fixture.scanRoots();
    // scanRoots gives home and Library alone; the applications folder is added here so that the
    // fixture's is used.
    backend.roots.applications = {fixture.apps().toStdString()};
    velkin::app::MainWindow window(std::move(backend));
    velkin::app::placeOnScreen(&window, QSize(720, 640));
    window.show();
    velkin::testing::dropUrls(&window, velkin::testing::fileUrls({zoom}));
    // The scan runs while events are handled, so the loop keeps turning them until it is done.
    while (window.busy()) {
        settle(20);
    }
    settle(600);  // the app's facts
    velkin::testing::closeDialogs(&window);
    auto* list = window.findChild<QListView*>(QStringLiteral("hitsList"));
    bool ok = true;

    window.showContextMenu(list->visualRect(list->model()->index(2, 0)).center());
    settle();
    // The shot stands before ok in the condition, so it is taken even when an earlier one failed,
    // and one failure still sticks.
    ok = shoot(window, out + QStringLiteral("/menu.png"), window.contextMenu()->frameGeometry()) &&
         ok;
    window.contextMenu()->close();

    // QAction::trigger does nothing on a disabled action, so it is enabled first.
    window.findChild<QAction*>(QStringLiteral("resetAction"))->setEnabled(true);
    list->setCurrentIndex(list->model()->index(0, 0));
    window.findChild<QAction*>(QStringLiteral("resetAction"))->trigger();
    auto* sheet = window.findChild<QMessageBox*>(QStringLiteral("resetSheet"));
    ok = sheet && shoot(window, out + QStringLiteral("/reset-sheet.png")) && ok;
    // Rejected, not accepted: the reset is pictured but not carried out, and the sheet is out of
    // the way of the next shot.
    if (sheet) {
        sheet->reject();
    }

    window.findChild<QAction*>(QStringLiteral("settingsAction"))->trigger();
    settle();
    if (velkin::app::SettingsDialog* settings = window.settingsDialog()) {
        settings->findChild<QListWidget*>(QStringLiteral("neverListed"))->item(1)->setSelected(true);
        ok = shoot(window, out + QStringLiteral("/settings.png"), settings->frameGeometry()) && ok;
        settings->accept();
    } else {
        ok = false;
    }
    return ok ? 0 : 1;
}
