#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "core/trash/journal_runs.h"

namespace velkin::app {

// The recent runs of the mover, newest first, one row each: when, what (the apps its items were
// listed for, or the first item's name), how many items, their size, and how many of them are
// still in the Trash.
class RunsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { DateColumn, WhatColumn, ItemsColumn, SizeColumn, InTrashColumn, ColumnCount };

    struct Row {
        JournalRun run;
        std::vector<ItemState> states;  // of each item, as found on disk
        size_t inTrash = 0;
    };
    // Looks at the disk for each item of each run; any thread.
    static std::vector<Row> checkRuns(std::vector<JournalRun> runs);

    explicit RunsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Replaces the rows, checked already.
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }
    // Whether the run in `row` still has anything to put back; a finished run is marked and
    // its items are not offered again.
    bool offered(int row) const;

private:
    std::vector<Row> rows_;
};

// How a run with nothing left in the Trash is marked: "All put back" when every item came back,
// else "Nothing left in the Trash"; empty for a run that still has items there.
QString finishedRunText(const RunsModel::Row& row);

// When a run (or an item) was moved, in the user's short date and time format.
QString movedAtText(int64_t secondsSinceEpoch);

// What a run holds, as its row says: "Tidewater Notes, Chartwell and 2 more apps", or for runs
// without app names "Foo.plist and 3 more"; for a run known only by the breadcrumbs in the
// Trash, "Found in the Trash: Foo.plist and 3 more".
QString runWhatText(const JournalRun& run);

}  // namespace velkin::app
