#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/trash/journal_lines.h"

namespace velkin::app {

// The items of one run, painted like the results list (HitsDelegate reads the same roles): tick
// box, kind, size, name and the path each goes back to. Items no longer in the Trash cannot be
// ticked and say where they are instead. As in the results list (GroupedRows), a header row
// (GroupedRows::IsHeaderRole) stands above each app's items, with their count and size and a
// tick for all of them; items listed for no app come last, under "Other items".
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
    // Ticks or unticks every item that can be put back.
    void setAllSelected(bool selected);
    // The items in the Trash the user left unticked, by their place in the run: given back to
    // keepUnticked after the items were read again, the user's ticks survive a put back.
    std::vector<uint64_t> unticked() const;
    void keepUnticked(const std::vector<uint64_t>& seqs);
    // Items that can be put back, how many of them are ticked and their size.
    struct Totals {
        int64_t rows = 0;
        int64_t ticked = 0;
        int64_t tickedBytes = 0;
    };
    Totals totals() const;
    // The ticked items, in list order.
    std::vector<JournalRecord> selected() const;
    bool isHeader(int row) const;

signals:
    // A tick changed, or the items did.
    void ticksChanged();

private:
    struct Row {
        JournalRecord record;
        ItemState state = ItemState::InTrash;
        bool selected = false;
    };
    struct Group {
        std::string app;
        QString name;
        std::vector<size_t> items;  // into rows_
    };
    struct Shown {
        size_t group;
        int item;  // into rows_; -1 on the group's header
    };
    // Ticks or unticks the rows `which` picks, and says what changed.
    void setSelected(const std::function<bool(const Row&)>& which, bool selected);
    QVariant headerData(const Group& group, size_t at, int role) const;
    Qt::CheckState groupState(const Group& group) const;

    std::vector<Row> rows_;
    std::vector<Group> groups_;
    std::vector<Shown> shown_;  // the list's rows
};

}  // namespace velkin::app
