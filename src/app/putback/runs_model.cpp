#include "app/putback/runs_model.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

#include "core/format.h"
#include "core/fs/paths.h"
#include "core/trash/put_back.h"

namespace velkin::app {

QString movedAtText(int64_t secondsSinceEpoch)
{
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch),
                              QLocale::ShortFormat);
}

QString runWhatText(const JournalRun& run)
{
    if (const std::string apps = run.appsText(); !apps.empty() && !run.fromBreadcrumbs) {
        return QString::fromStdString(apps);
    }
    // What tells one run from another at a glance: the name of its first item.
    QString what;
    if (!run.items.empty()) {
        what = QString::fromStdString(baseName(run.items.front().item.originalPath));
        if (run.items.size() > 1) {
            what = QStringLiteral("%1 and %2 more").arg(what).arg(run.items.size() - 1);
        }
    }
    if (run.fromBreadcrumbs) {
        return QStringLiteral("Found in the Trash: %1").arg(what);
    }
    return what;
}

RunsModel::RunsModel(QObject* parent) : QAbstractTableModel(parent) {}

int RunsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RunsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RunsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size()) {
        return {};
    }
    const Row& row = rows_[static_cast<size_t>(index.row())];
    if (role == Qt::TextAlignmentRole) {
        return index.column() <= WhatColumn ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                            : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (index.column()) {
        case DateColumn:
            return movedAtText(row.run.time);
        case WhatColumn:
            if (const QString finished = finishedRunText(row); !finished.isEmpty()) {
                return runWhatText(row.run) + QStringLiteral(" \u2014 ") + finished;
            }
            return runWhatText(row.run);
        case ItemsColumn:
            return QString::number(row.run.items.size());
        case SizeColumn:
            // The notes in the Trash do not say what an item weighs.
            if (row.run.fromBreadcrumbs) {
                return QStringLiteral("\u2014");
            }
            return QString::fromStdString(formatBytes(row.run.totalBytes()));
        case InTrashColumn:
            return QString::number(row.inTrash);
        default:
            return {};
    }
}

QVariant RunsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return section <= WhatColumn ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                     : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
        case DateColumn:
            return QStringLiteral("Moved");
        case WhatColumn:
            return QStringLiteral("What");
        case ItemsColumn:
            return QStringLiteral("Items");
        case SizeColumn:
            return QStringLiteral("Size");
        case InTrashColumn:
            return QStringLiteral("In the Trash");
        default:
            return {};
    }
}

std::vector<RunsModel::Row> RunsModel::checkRuns(std::vector<JournalRun> runs)
{
    std::vector<Row> rows;
    rows.reserve(runs.size());
    for (JournalRun& run : runs) {
        Row row{.run = std::move(run), .states = {}, .inTrash = 0};
        row.states.reserve(row.run.items.size());
        for (const JournalRecord& r : row.run.items) {
            row.states.push_back(trashState(r));
            row.inTrash += row.states.back() == ItemState::InTrash;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool RunsModel::offered(int row) const
{
    return row >= 0 && static_cast<size_t>(row) < rows_.size() &&
           rows_[static_cast<size_t>(row)].inTrash > 0;
}

QString finishedRunText(const RunsModel::Row& row)
{
    if (row.inTrash > 0) {
        return {};
    }
    const bool allBack = std::ranges::all_of(
        row.states, [](ItemState s) { return s == ItemState::PutBack; });
    return allBack ? QStringLiteral("All put back") : QStringLiteral("Nothing left in the Trash");
}

void RunsModel::setRows(std::vector<Row> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

}  // namespace velkin::app
