#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <vector>

#include "core/scan/hit.h"

namespace velkin::app {

// The results list `hits`, one row per Hit, owned by the UI thread. Row i always shows element i.
// The tick box is Qt::CheckStateRole; the delegate reads the row's texts through the roles below.
class HitsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        KindTextRole = Qt::UserRole + 1,  // "Cache (User)", or the kind alone
        SizeTextRole,                     // formatBytes of the size measured by the scan
        NameRole,                         // last element of the path, never shortened
        PathRole,                         // the full path
        DisplayPathRole,                  // the path shortened in the middle to 60 characters
    };

    explicit HitsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const std::vector<Hit>& hits() const { return hits_; }
    // Replaces the whole list.
    void setHits(std::vector<Hit> hits);
    // Ticks every element.
    void selectAll();
    // Keeps the elements whose flag in `keep` (one per row) is set, in order, and returns how
    // many went. Rows leave in runs, so the view keeps its place.
    std::size_t keepRows(const std::vector<char>& keep);

    // Changes whenever rows are replaced or removed (not when ticks change), so that work
    // based on an earlier snapshot of the paths can tell whether it still applies.
    uint64_t generation() const { return generation_; }

private:
    std::vector<Hit> hits_;
    uint64_t generation_ = 0;
};

// The kind column, as the core words it.
QString kindLabel(const Hit& hit);

}  // namespace velkin::app
