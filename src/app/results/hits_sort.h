#pragma once

#include <QSortFilterProxyModel>
#include <QStringList>

namespace velkin::app {

class HitsModel;

// The orders the list can be shown in. App is the list as the scans delivered it: the dropped
// apps in drop order, each one's finds by kind, scope and path.
enum class SortKey { App, Kind, Size, Name, Path };

// Their names in the "Sort by" menu, in SortKey order.
QStringList sortKeyNames();

// Shows a HitsModel in one of those orders, each app's rows together in the order the apps were
// listed, and only the rows that match the filter. Rows only move in the view: the model, its
// ticks and everything that works on it keep the delivered order. Rows that arrive later take
// their place in the chosen order; equal rows keep the delivered order among themselves.
class HitsSortProxy : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit HitsSortProxy(HitsModel* source, QObject* parent = nullptr);

    // Descending turns the rows of each app around (smallest first for Size, Z to A for Name);
    // the apps keep the order they were listed in. App has no descending order.
    void setSortKey(SortKey key, Qt::SortOrder order = Qt::AscendingOrder);
    SortKey sortKey() const { return key_; }
    // Keeps the rows whose path, name, kind (as shown or as stored) or app contains `text`,
    // letter case aside; empty
    // keeps all.
    void setFilterText(const QString& text);
    QString filterText() const { return filter_; }
    // Row i here is row i of the model: the delivered order, and no filter.
    bool keepsSourceOrder() const { return key_ == SortKey::App && filter_.isEmpty(); }

signals:
    // The key or its order changed.
    void orderChanged();

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    HitsModel* source_;
    SortKey key_ = SortKey::App;
    QString filter_;
};

}  // namespace velkin::app
