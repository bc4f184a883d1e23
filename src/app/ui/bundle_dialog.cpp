/*
 * Makes Qt's file dialog hand back app bundles as single items. Entering a folder and pressing
 * Open both test the name with looksLikeBundle() and, for bundles, end in finish(), which reports
 * the cleaned paths and closes the dialog. Whatever else is selected keeps Qt's own behaviour.
 */
#include "app/ui/bundle_dialog.h"

#include <QDir>
#include <algorithm>
#include <QFileInfo>

namespace velkin::app {

bool looksLikeBundle(const QString& path)
{
    // Trailing slashes go first, so "/Applications/Foo.app/" matches too; the size test leaves a
    // lone "/" as it is.
    QString name = path;
    while (name.endsWith(QLatin1Char('/')) && name.size() > 1) {
        name.chop(1);
    }
    return name.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive);
}

BundleFileDialog::BundleFileDialog(QWidget* parent, std::function<void(const QStringList&)> chosen)
    : QFileDialog(parent, QStringLiteral("Open Apps")), chosen_(std::move(chosen))
{
    setFileMode(QFileDialog::ExistingFiles);
    setNameFilter(QStringLiteral("Applications (*.app)"));
    // A double-click opens a folder: when it is a bundle, that is the user's choice.
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString& dir) {
        if (!looksLikeBundle(dir) || !isVisible()) {
            return;
        }
        const QString bundle = QDir::cleanPath(dir);
        // The dialog has already walked into the bundle by now, so it is set back to the folder
        // that holds it.
        setDirectory(QFileInfo(bundle).absolutePath());
        finish({bundle});
    });
}

void BundleFileDialog::accept()
{
    const QStringList files = selectedFiles();
    const bool bundles = !files.isEmpty() && std::all_of(files.begin(), files.end(),
                                                         [](const QString& f) {
                                                             return looksLikeBundle(f) &&
                                                                    QFileInfo(f).isDir();
                                                         });
    if (!bundles) {
        QFileDialog::accept();  // files, or a folder to walk into
        return;
    }
    QStringList clean;
    for (const QString& f : files) {
        clean.append(QDir::cleanPath(f));
    }
    finish(clean);
}

void BundleFileDialog::finish(const QStringList& bundles)
{
    // The callback is emptied before it is called, so a second finish() reports nothing.
    if (auto chosen = std::exchange(chosen_, {})) {
        chosen(bundles);
    }
    QDialog::accept();
}

}  // namespace velkin::app
