/*
 * Asks the desktop to show an item or its folder, without waiting for the outcome. On macOS each
 * request becomes a run of the open command. Elsewhere revealing is a D-Bus call to the file
 * manager, and opening the parent folder stands in when there is no session bus or the call fails.
 */
#include "app/reveal.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#ifndef Q_OS_MACOS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#endif

namespace velkin::app {

#ifdef Q_OS_MACOS

namespace {

void runOpen(const QStringList& arguments)
{
    // startDetached leaves no child to reap; output goes nowhere.
    QProcess open;
    open.setProgram(QStringLiteral("open"));
    // The arguments go as a list with no shell between, so a path with spaces needs no quoting.
    open.setArguments(arguments);
    open.setStandardInputFile(QProcess::nullDevice());
    open.setStandardOutputFile(QProcess::nullDevice());
    open.setStandardErrorFile(QProcess::nullDevice());
    open.startDetached();
}

}  // namespace

void revealInFinder(const QString& path)
{
    runOpen({QStringLiteral("-R"), path});
}

void openEnclosingFolder(const QString& path)
{
    runOpen({QFileInfo(path).absolutePath()});
}

#else

namespace {

void openParentFolder(const QString& path)
{
    // The folder comes from the path's text, "/a/b.txt" giving "/a", so the item itself need not
    // exist.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace

void openEnclosingFolder(const QString& path)
{
    openParentFolder(path);
}

void revealInFinder(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openParentFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asynchronous, so a slow or absent file manager never holds up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The reply comes after this function has returned, so the lambda holds its own copy of the
    // path. The watcher has no parent and must delete itself, later rather than at once because
    // its own signal is still running.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [path](QDBusPendingCallWatcher* w) {
                         if (w->isError()) {
                             openParentFolder(path);
                         }
                         w->deleteLater();
                     });
}

#endif

void openPrivacySettings()
{
#ifdef Q_OS_MACOS
    runOpen({QStringLiteral(
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles")});
#endif
}

}  // namespace velkin::app
