#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <optional>

#include "core/scan/scanner.h"

namespace velkin::testing {

// A throw-away home for one test: HOME points at <tmp>/home while it lives, the configuration
// folder follows it, and bundles go to <tmp>/Apps. Made under the build tree, not /tmp.
class FixtureHome {
public:
    FixtureHome();
    // Under a folder made from `dirTemplate` (QTemporaryDir's form), with home at `homePath`
    // below it.
    FixtureHome(const QString& dirTemplate, const QString& homePath);
    ~FixtureHome();
    FixtureHome(const FixtureHome&) = delete;
    FixtureHome& operator=(const FixtureHome&) = delete;

    bool isValid() const { return dir_.isValid(); }
    QString home() const { return home_; }
    QString apps() const { return apps_; }
    // The machine-wide Library of this fixture, <tmp>/Library, made empty.
    QString systemLibrary() const { return library_; }
    // Scans of the fixture: its home and its Library, never the machine's.
    ScanRoots scanRoots() const { return {home_.toStdString(), library_.toStdString()}; }

    // <apps>/<fileName> with a Contents/Info.plist naming it `name` with `bundleId`.
    QString makeBundle(const QString& fileName, const QString& name, const QString& bundleId);
    // A file of `size` bytes at `relPath` under home (parents made); returns its path.
    QString makeFile(const QString& relPath, qint64 size = 16);
    // A file anywhere below the fixture's root.
    QString makeRootFile(const QString& relPath, qint64 size = 16);

private:
    QTemporaryDir dir_;
    QString home_;
    QString apps_;
    QString library_;
    std::optional<QByteArray> oldHome_;
    std::optional<QByteArray> oldConfig_;
};

}  // namespace velkin::testing
