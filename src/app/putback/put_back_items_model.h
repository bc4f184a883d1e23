#pragma once

#include <QAbstractListModel>
#include <vector>

#include "core/trash/journal_lines.h"

namespace velkin::app {

// The items of one run, painted like the results list (HitsDelegate reads the same roles): tick
// box, kind, size, name and the path each goes back to. Items no longer in the Trash cannot be
// ticked and say where they are instead.
class PutBackItemsModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit PutBackItemsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces the items, with the state of each as found on disk (RunsModel::checkRuns); those
    // in the Trash start ticked.
    void setItems(std::vector<JournalRecord> items, const std::vector<ItemState>& states);
    // Ticks every item that can be put back.
    void selectAll();
    // The ticked items, in list order.
    std::vector<JournalRecord> selected() const;

private:
    struct Row {
        JournalRecord record;
        ItemState state = ItemState::InTrash;
        bool selected = false;
    };
    std::vector<Row> rows_;
};

}  // namespace velkin::app
