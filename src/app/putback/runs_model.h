#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "core/trash/journal_runs.h"

namespace velkin::app {

// The recent runs of the mover, newest first, one row each: when, what (the first item's name),
// how many items, their size, and how many of them are still in the Trash.
class RunsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { DateColumn, WhatColumn, ItemsColumn, SizeColumn, InTrashColumn, ColumnCount };

    struct Row {
        JournalRun run;
        size_t inTrash = 0;
    };

    explicit RunsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Replaces the rows; the number still in the Trash is looked up on disk.
    void setRuns(std::vector<JournalRun> runs);
    const std::vector<Row>& rows() const { return rows_; }

private:
    std::vector<Row> rows_;
};

// When a run (or an item) was moved, in the user's short date and time format.
QString movedAtText(int64_t secondsSinceEpoch);

}  // namespace velkin::app
