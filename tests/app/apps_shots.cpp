// Renders the installed-apps page to PNG files in the folder given as the only argument: as the
// window opens (sorted by name), sorted by size with several apps chosen, and searched; at the
// size the screen allows and large. With VELKIN_SHOTS_DARK=1 the palette is a dark one;
// QT_SCALE_FACTOR=2 renders at 2x. Run under an X server: scripts/apps_screenshots.sh.
#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QTreeView>
#include <cstdio>

#include "app/apps/apps_model.h"
#include "app/apps/apps_view.h"
#include "app/header.h"
#include "app/startup.h"
#include "app/ui/main_window.h"
#include "../core/bom_writer.h"
#include "fixture.h"
#include "shot_support.h"

namespace {

using velkin::testing::settle;
using velkin::testing::shoot;

// Puts the most significant byte first: i = 0 shifts by 24 and takes the top eight bits, so
// 0x00000108 becomes the bytes 00 00 01 08. icns() needs this for its lengths, which the format
// stores big-endian on any machine.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<char>(v >> (24 - 8 * i));
    }
    return b;
}

// An .icns with one 256-pixel PNG: a rounded square in the app's colour with its initial.
QByteArray icns(const QColor& colour, const QString& initial)
{
    QImage image(256, 256, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels. Clearing it first leaves the 16-pixel margin and
    // the cut corners transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(16, 16, 224, 224, 50, 50);
    p.setPen(Qt::white);
    QFont font;
    // In pixels, not points, so that the letter fills the same part of the icon whatever the
    // screen's resolution.
    font.setPixelSize(140);
    font.setBold(true);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, initial);
    // The painter has to be done with the image before it is saved below.
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Each length counts its own eight-byte header, four of type and four of length. A PNG of 1000
    // bytes gives 1008 here and 1016 in the header of the whole.
    const QByteArray entry = QByteArray("ic08") + be32(static_cast<quint32>(png.size() + 8)) + png;
    return QByteArray("icns") + be32(static_cast<quint32>(entry.size() + 8)) + entry;
}

// Makes the missing parent folders first, as QFile does not, and replaces a file already there.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(bytes);
    }
}

// Gives the file its length without writing any data. On a file system that keeps holes, an app of
// 1.48 GB then costs next to no time or space.
void sparse(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.resize(size);
    }
}

// Sets both the access and the modification time, so that the two agree; 40 days is 3,456,000
// seconds before now. The file has to exist already, as utimensat creates none.
void dated(const QString& path, int daysAgo)
{
    const time_t when = ::time(nullptr) - daysAgo * 86400;
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

}  // namespace

int main(int argc, char* argv[])
{
    // Made before argc is looked at, because QApplication takes the options meant for Qt out of
    // argc and argv. The folder is then the one argument left.
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velkin-apps-shots OUTPUT_DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QApplication::setWindowIcon(velkin::app::appIcon());
    velkin::testing::useShotsAppearance();

    velkin::testing::FixtureHome fixture(QDir::tempPath() + QStringLiteral("/apps-shots-XXXXXX"),
                                         QStringLiteral("Users/kim"));
    // Climbs the two folders of Users/kim to the fixture's root. The path is cleaned of its ".."
    // because bundle paths built from it are later compared as plain text.
    const QString root = QDir::cleanPath(fixture.home() + QStringLiteral("/../.."));
    // Between them the rows cover each source, an app two folders down, one in the home's own
    // Applications, one without preferences, and dates from today to over a year ago.
    const struct {
        const char* folder;  // below the fixture's root
        const char* name;
        const char* id;
        const char* version;
        qint64 bytes;
        int daysAgo;  // preferences last changed; -1: none
        QColor colour;
        const char* source;  // "mas", "cask", "pkg" or ""
    } apps[] = {
        {"Applications", "Lanternfish Studio", "com.quillmoor.LanternfishStudio", "4.2.1", 612'000'000, 1,
         QColor(32, 120, 200), ""},
        {"Applications", "Moorhen", "org.moorhen.Moorhen", "2.0", 84'000'000, 40, QColor(60, 160, 90), "cask"},
        {"Applications", "Tern Mail", "com.ternmail.mac", "17.3", 231'000'000, 3, QColor(220, 120, 40), "mas"},
        {"Applications", "Quill Notes", "net.quill.notes", "1.9.12", 18'500'000, 200, QColor(150, 80, 190), "mas"},
        {"Applications/Utilities", "Disk Heron", "io.heron.disk", "3.1", 9'800'000, -1, QColor(90, 90, 100), ""},
        {"Applications/Utilities/Vendor Tools", "Kestrel VPN", "com.kestrel.vpn", "5.0.4", 145'000'000, 12,
         QColor(200, 50, 60), "pkg"},
        {"Applications", "Pelican Draw", "com.pelican.draw", "2024.2", 1'480'000'000, 8, QColor(230, 180, 30), ""},
        {"Applications", "Sandpiper", "app.sandpiper", "0.9", 52'000'000, 95, QColor(40, 170, 170), "cask"},
        {"Users/kim/Applications", "Wren Terminal", "dev.wren.terminal", "1.4", 27'000'000, 0,
         QColor(30, 30, 30), ""},
        {"Applications", "Gannet Player", "com.gannet.player", "6.12", 96'000'000, 400, QColor(240, 90, 140), ""},
        {"Applications", "Ibis Calendar", "com.ibis.calendar", "3.3", 14'000'000, 21, QColor(230, 70, 50), "mas"},
        {"Applications", "Osprey Browser", "org.osprey.browser", "128.0", 402'000'000, 0, QColor(70, 110, 230), "pkg"},
    };
    std::string running;
    for (const auto& a : apps) {
        const QString name = QString::fromUtf8(a.name);
        const QString bundle = root + QLatin1Char('/') + QString::fromUtf8(a.folder) +
                               QLatin1Char('/') + name + QStringLiteral(".app");
        // Name, identifier and version go into the XML unescaped, so the table must not use
        // characters such as & or < in them.
        write(bundle + QStringLiteral("/Contents/Info.plist"),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                             "<dict><key>CFBundleName</key><string>%1</string>"
                             "<key>CFBundleIdentifier</key><string>%2</string>"
                             "<key>CFBundleShortVersionString</key><string>%3</string>"
                             "<key>CFBundleIconFile</key><string>AppIcon</string></dict></plist>\n")
                  .arg(name, QString::fromUtf8(a.id), QString::fromUtf8(a.version))
                  .toUtf8());
        // CFBundleIconFile above gives the name without its extension; this is the file it refers
        // to.
        write(bundle + QStringLiteral("/Contents/Resources/AppIcon.icns"),
              icns(a.colour, name.left(1)));
        sparse(bundle + QStringLiteral("/Contents/MacOS/") + name, a.bytes);
        // 0 still makes the file, dated now; only a negative value leaves the app without
        // preferences.
        if (a.daysAgo >= 0) {
            const QString prefs = fixture.makeFile(
                QStringLiteral("Library/Preferences/%1.plist").arg(QString::fromUtf8(a.id)));
            dated(prefs, a.daysAgo);
        }
        // Held as a std::string so that the comparisons below are of text, not of pointers.
        const std::string source = a.source;
        if (source == "mas") {
            write(bundle + QStringLiteral("/Contents/_MASReceipt/receipt"), "x");
        } else if (source == "cask") {
            // Lowercasing is enough for the one-word names that use this branch: Moorhen gives
            // moorhen. A name with a space would keep it in the token.
            const QString token = name.toLower();
            QDir().mkpath(root + QStringLiteral("/opt/homebrew/Caskroom/%1/1.0").arg(token));
            // The record ties the token to the bundle by file name, moorhen to Moorhen.app. Its
            // version folder matches the 1.0 made in the Caskroom above, not the app's own
            // version.
            write(root + QStringLiteral("/opt/homebrew/Caskroom/%1/.metadata/1.0/20240101/Casks/%1.json")
                             .arg(token),
                  QStringLiteral(R"({"token": "%1", "artifacts": [{"app": ["%2.app"]}]})")
                      .arg(token, name)
                      .toUtf8());
        }
        if (source == "pkg") {
            const QString pkg = QString::fromUtf8(a.id) + QStringLiteral(".pkg");
            const QString receipts = root + QStringLiteral("/var/db/receipts/") + pkg;
            write(receipts + QStringLiteral(".plist"),
                  QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                                 "version=\"1.0\"><dict><key>PackageIdentifier</key><string>%1"
                                 "</string><key>InstallPrefixPath</key><string>/</string></dict>"
                                 "</plist>\n")
                      .arg(pkg)
                      .toUtf8());
            // Paths in a receipt are relative to its install prefix, "/", which stands here for
            // the fixture's root. Dropping the root and one slash leaves, for instance,
            // Applications/Osprey Browser.app.
            const std::string rel = bundle.mid(root.size() + 1).toStdString();
            const std::string bom = velkin::test::writeBom({rel + "/Contents/Info.plist"}, 2);
            // The length is passed along because a BOM is binary: without it the copy would end at
            // the first zero byte.
            write(receipts + QStringLiteral(".bom"), QByteArray(bom.data(), static_cast<qsizetype>(bom.size())));
        }
        if (std::string(a.name) == "Tern Mail") {
            running = bundle.toStdString();
        }
    }

    velkin::app::Backend backend;
    backend.roots = fixture.scanRoots();
    backend.roots.applications = {(root + QStringLiteral("/Applications")).toStdString(),
                                  "~/Applications"};
    backend.roots.systemRoot = root.toStdString();
    // Copied only once the roots are complete; a copy made earlier would lack the applications
    // folders and the system root.
    backend.orphanRoots = backend.roots;
    backend.checks.protectedReason = [](const std::string&) { return std::string(); };
    // Compares whole paths as text and captures the string by value, so the check does not depend
    // on this function's local.
    backend.checks.running = [running](const std::string& path) { return path == running; };
    velkin::app::MainWindow window(std::move(backend));
    velkin::app::placeOnScreen(&window, QSize(720, 640));
    window.show();
    velkin::app::AppsView* view = window.appsView();
    // The list is still being filled after show(), so the first picture has to wait for it.
    while (view->listing()) {
        settle(20);
    }
    bool ok = shoot(window, out + QStringLiteral("/apps.png"));

    // Sorted by size, largest first, two apps chosen.
    QTreeView* tree = view->view();
    tree->sortByColumn(velkin::app::AppsModel::Size, Qt::DescendingOrder);
    tree->setFocus();
    // Rows are counted in the sorted view, so they are picked after the sort: row 1 is Lanternfish
    // Studio (612 MB), row 3 Tern Mail (231 MB).
    tree->selectionModel()->select(tree->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The Select flag adds this row to the one chosen above; it becomes the current row as well.
    tree->selectionModel()->setCurrentIndex(tree->model()->index(3, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // shoot() stands before && so that it runs even when an earlier picture failed.
    ok = shoot(window, out + QStringLiteral("/apps-by-size.png")) && ok;

    // No app has "com." in its name, so the six rows left of twelve are found by identifier.
    view->searchField()->setText(QStringLiteral("com."));
    ok = shoot(window, out + QStringLiteral("/apps-search.png")) && ok;
    view->searchField()->clear();

    const QRect screen = window.screen()->availableGeometry();
    // setGeometry leaves out the window's frame, so the title bar falls in the 40 pixels kept free
    // above. An available area of 1920 by 1080 gives a window of 1880 by 1020.
    window.setGeometry(screen.adjusted(20, 40, -20, -20));
    tree->sortByColumn(velkin::app::AppsModel::LastOpenedColumn, Qt::DescendingOrder);
    ok = shoot(window, out + QStringLiteral("/apps-large.png")) && ok;
    return ok ? 0 : 1;
}
