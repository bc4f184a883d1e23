#pragma once

#include <QFileDialog>
#include <QStringList>
#include <functional>

namespace velkin::app {

// The Open… dialog, where an app bundle is one item to choose, as the Mac's own panel has it:
// Qt's own dialog (every platform but the Mac) would walk into a `.app` folder when it is
// opened or double-clicked. A folder that is no bundle is still walked into.
class BundleFileDialog : public QFileDialog {
    Q_OBJECT

public:
    // `chosen` is told the bundles picked, once; never when the dialog is cancelled.
    BundleFileDialog(QWidget* parent, std::function<void(const QStringList&)> chosen);

    void accept() override;

private:
    void finish(const QStringList& bundles);

    std::function<void(const QStringList&)> chosen_;
};

// Whether `path` names an app bundle by its name (".app", letter case aside).
bool looksLikeBundle(const QString& path);

}  // namespace velkin::app
