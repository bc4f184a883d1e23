/*
 * Builds a temporary folder tree and points HOME into it for as long as the fixture object lives.
 * The constructor saves the old environment, makes the folders and then switches the variables;
 * the destructor switches them back. The make functions fill the tree and return the path they
 * wrote to, without reporting a failed open.
 */
#include "fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef VELKIN_TEST_TMP
#error "VELKIN_TEST_TMP must name a folder under the build tree"
#endif

namespace velkin::testing {

namespace {

// qgetenv gives an empty array both for an unset variable and for an empty one, so the unset case
// is kept apart as nullopt and can be restored as unset.
std::optional<QByteArray> takeEnv(const char* name)
{
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qgetenv(name);
}

void restoreEnv(const char* name, const std::optional<QByteArray>& value)
{
    if (value) {
        qputenv(name, *value);
    } else {
        qunsetenv(name);
    }
}

QString writeFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray(size, 'x'));
    }
    return path;
}

QString tempTemplate()
{
    // QTemporaryDir creates only the last folder of its template, so the parent has to exist
    // first.
    QDir().mkpath(QStringLiteral(VELKIN_TEST_TMP));
    return QStringLiteral(VELKIN_TEST_TMP "/home-XXXXXX");
}

}  // namespace

FixtureHome::FixtureHome() : FixtureHome(tempTemplate(), QStringLiteral("home")) {}

FixtureHome::FixtureHome(const QString& dirTemplate, const QString& homePath)
    : dir_(dirTemplate), oldHome_(takeEnv("HOME")), oldConfig_(takeEnv("XDG_CONFIG_HOME"))
{
    home_ = dir_.filePath(homePath);
    apps_ = dir_.filePath(QStringLiteral("Apps"));
    library_ = dir_.filePath(QStringLiteral("Library"));
    QDir().mkpath(home_ + QStringLiteral("/Library"));
    QDir().mkpath(library_);
    QDir().mkpath(apps_);
    qputenv("HOME", home_.toUtf8());
    // An inherited value would keep the configuration outside the new home.
    qunsetenv("XDG_CONFIG_HOME");
}

// The body runs before the members are destroyed, so HOME no longer points into the tree when dir_
// deletes it.
FixtureHome::~FixtureHome()
{
    restoreEnv("HOME", oldHome_);
    restoreEnv("XDG_CONFIG_HOME", oldConfig_);
}

QString FixtureHome::makeBundle(const QString& fileName, const QString& name,
                                const QString& bundleId)
{
    const QString bundle = apps_ + QLatin1Char('/') + fileName;
    const QString plist = bundle + QStringLiteral("/Contents/Info.plist");
    QDir().mkpath(QFileInfo(plist).absolutePath());
    QFile file(plist);
    if (file.open(QIODevice::WriteOnly)) {
        // Both values go into the XML as they are, so they must not contain markup characters such
        // as & or <. The two-argument arg() fills both places in one pass, which leaves a "%2"
        // inside the name alone.
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                  "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                  "<plist version=\"1.0\"><dict>\n"
                                  "<key>CFBundleName</key><string>%1</string>\n"
                                  "<key>CFBundleIdentifier</key><string>%2</string>\n"
                                  "</dict></plist>\n")
                       .arg(name, bundleId)
                       .toUtf8());
    }
    return bundle;
}

QString FixtureHome::makeFile(const QString& relPath, qint64 size)
{
    return writeFile(home_ + QLatin1Char('/') + relPath, size);
}

QString FixtureHome::makeRootFile(const QString& relPath, qint64 size)
{
    return writeFile(dir_.filePath(relPath), size);
}

}  // namespace velkin::testing
