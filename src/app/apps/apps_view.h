#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/app_checks.h"
#include "core/scan/app_catalog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTreeView;

namespace velkin::app {

class AppsModel;
class CatalogJob;

// The installed apps to choose from: a search field (name or identifier), the list with
// clickable column headers (name, version, size, where it came from, last opened), several
// rows chosen at once, and "Show Leftovers" (Return, or a double click), which hands the chosen
// bundles on as a drop of them. Listed and measured on a worker; rows show as they come.
class AppsView : public QWidget {
    Q_OBJECT

public:
    explicit AppsView(QWidget* parent = nullptr);
    ~AppsView() override;

    // Lists the apps anew (stopping a listing under way).
    void list(CatalogOptions options, LastOpenedLookup lastOpened, AppChecks checks);
    // Stops the listing; what is listed stays.
    void stop();
    // Whether rows or sizes are still coming.
    bool listing() const;

    // The chosen apps' bundles, in the order shown.
    QStringList chosenPaths() const;
    // Hands the chosen apps on, when there are any.
    void showChosen();

    AppsModel* model() const { return model_; }
    QSortFilterProxyModel* proxy() const { return proxy_; }
    QTreeView* view() const { return view_; }
    QLineEdit* searchField() const { return search_; }

signals:
    void showLeftovers(const QStringList& bundles);
    // Every size is in (or the listing stopped).
    void listingFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateCount();
    void updateButton();

    AppsModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    QTreeView* view_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* show_ = nullptr;
    std::unique_ptr<CatalogJob> job_;
    // Listings replaced by a newer one, told to stop and kept until their threads end, so that
    // the UI thread never waits for one (a Spotlight query cannot be interrupted).
    std::vector<std::unique_ptr<CatalogJob>> retired_;
    int generation_ = 0;  // of the listing whose posts count
    bool allListed_ = false;
    bool done_ = false;
    QString boundReached_;
};

}  // namespace velkin::app
