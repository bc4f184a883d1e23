/*
 * Holds the rows of a table of apps and serves them to Qt views as display text, icons, tooltips
 * and values to sort and search by. Rows arrive in batches through addRows; sizes, last-opened
 * times and warnings can follow later, addressed by row number, and each setter announces one span
 * of changed cells. Two counters, of sizes still being measured and of apps with a recorded use,
 * are kept in step with the rows. What the last column is called, and how its dates are marked,
 * depends on knowsUse().
 */
#include "app/apps/apps_model.h"

#include <QDateTime>
#include <QLocale>
#include <QPixmap>
#include <algorithm>

#include "core/format.h"

namespace velkin::app {

namespace {

const QString kNone = QStringLiteral("\u2014");

}  // namespace

AppsModel::AppsModel(QObject* parent) : QAbstractTableModel(parent) {}

// A valid parent is a cell of the table, and cells have no children, so Qt must get zero for it
// here and in columnCount.
int AppsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AppsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString AppsModel::lastOpenedText(const LastOpened& when) const
{
    // A time of zero or less counts as unknown whatever its basis, so the cell shows a dash rather
    // than a date around 1970.
    if (when.basis == LastOpened::Basis::Unknown || when.time <= 0) {
        return kNone;
    }
    const QString date = QLocale().toString(
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(when.time)).date(),
        QLocale::ShortFormat);
    // The mark sets a preferences date apart from real last-opened dates. When knowsUse() is false
    // the column's title already says "Preferences Changed", so the date stands alone.
    return when.basis == LastOpened::Basis::Preferences && knowsUse()
               ? QStringLiteral("%1 (preferences)").arg(date)
               : date;
}

QVariant AppsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const AppRow& r = rows_[static_cast<size_t>(index.row())];
    const CatalogApp& a = r.app;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Name:
            return r.warning.isEmpty()
                       ? QString::fromStdString(a.name)
                       : QStringLiteral("%1 \u2014 %2").arg(QString::fromStdString(a.name),
                                                            r.warning);
        case Version:
            return a.version.empty() ? kNone : QString::fromStdString(a.version);
        case Size:
            // Tested before the sign check below, so that a size still being measured shows an
            // ellipsis, while a negative one shows a dash.
            if (r.bytes == kMeasuring) {
                return QStringLiteral("\u2026");
            }
            return r.bytes < 0 ? kNone : QString::fromStdString(formatBytes(r.bytes));
        case Source:
            return QString::fromUtf8(sourceLabel(a.source).data(),
                                     static_cast<qsizetype>(sourceLabel(a.source).size()));
        case LastOpenedColumn:
            return lastOpenedText(a.lastOpened);
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (index.column() == Name) {
            // icons_ runs parallel to rows_, one entry for each row, so the same index serves
            // both.
            return icons_[static_cast<size_t>(index.row())];
        }
        return {};
    case Qt::ToolTipRole:
        if (index.column() == Source && !a.sourceDetail.empty()) {
            return QString::fromStdString(a.sourceDetail);
        }
        return QString::fromStdString(a.path);
    case Qt::TextAlignmentRole:
        if (index.column() == Size) {
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        }
        return {};
    // Sizes and times go out as numbers, since as text "10" would come before "9" and a local
    // short date would not follow time. Sources sort by their enum value, not their label, and
    // names are case-folded so that "apple" comes before "Zoom".
    case SortRole:
        switch (index.column()) {
        case Size:
            return static_cast<qlonglong>(r.bytes);
        case LastOpenedColumn:
            return static_cast<qlonglong>(a.lastOpened.time);
        case Version:
            return QString::fromStdString(a.version);
        case Source:
            return static_cast<int>(a.source);
        default:
            return QString::fromStdString(a.name).toCaseFolded();
        }
    case SearchRole:
        // The newline keeps a one-line search phrase from matching across the end of the name and
        // the start of the identifier.
        return QString::fromStdString(a.name + "\n" + a.identifier);
    case PathRole:
        return QString::fromStdString(a.path);
    case IdentifierRole:
        return QString::fromStdString(a.identifier);
    default:
        return {};
    }
}

QVariant AppsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole) {
        // The largest and the most recently opened first: what people sort by them for.
        return section == Size || section == LastOpenedColumn ? Qt::DescendingOrder
                                                              : Qt::AscendingOrder;
    }
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section == LastOpenedColumn) {
        return knowsUse() ? QStringLiteral("When each app was last opened, as Spotlight keeps it")
                          : QStringLiteral("When each app's preferences last changed: this "
                                           "system keeps no record of when an app was opened");
    }
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case Name:
        return QStringLiteral("Name");
    case Version:
        return QStringLiteral("Version");
    case Size:
        return QStringLiteral("Size");
    case Source:
        return QStringLiteral("Installed from");
    case LastOpenedColumn:
        return knowsUse() ? QStringLiteral("Last Opened") : QStringLiteral("Preferences Changed");
    default:
        return {};
    }
}

void AppsModel::clear()
{
    beginResetModel();
    rows_.clear();
    icons_.clear();
    unsized_ = 0;
    used_ = 0;
    endResetModel();
}

void AppsModel::addRows(std::vector<AppRow> rows)
{
    if (rows.empty()) {
        return;
    }
    const int first = static_cast<int>(rows_.size());
    // Qt wants the inclusive range before the rows go in: with 10 held and 5 added, 10 to 14. An
    // empty batch would give a last row before the first, which is why it returned above.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (AppRow& r : rows) {
        // QPixmap belongs to the GUI thread, so rows must be added there.
        icons_.push_back(r.icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(r.icon)));
        r.icon = QImage();  // the pixmap is what is drawn; 300 images need not be kept twice
        // Both counters read the row before it is moved from below.
        unsized_ += r.bytes == kMeasuring ? 1 : 0;
        used_ += r.app.lastOpened.basis == LastOpened::Basis::Used ? 1 : 0;
        rows_.push_back(std::move(r));
    }
    endInsertRows();
}

// The setters start with first at rowCount() and last at -1, so a batch without a valid row leaves
// first above last and nothing is emitted.
void AppsModel::changedRows(int first, int last, int column)
{
    if (first <= last) {
        emit dataChanged(index(first, column), index(last, column));
    }
}

// Pairs may come in any order, and rows out of range are skipped. One signal covers the lot: sizes
// for rows 7 and 3 announce 3 to 7, including the unchanged cells between.
void AppsModel::setSizes(const std::vector<std::pair<int, int64_t>>& sizes)
{
    int first = rowCount(), last = -1;
    for (const auto& [row, bytes] : sizes) {
        if (row < 0 || row >= rowCount()) {
            continue;
        }
        AppRow& r = rows_[static_cast<size_t>(row)];
        // Counts down only when a row leaves kMeasuring, so a second size for the same row is not
        // counted twice. It needs the old value, so it precedes the assignment.
        unsized_ -= r.bytes == kMeasuring && bytes != kMeasuring ? 1 : 0;
        r.bytes = bytes;
        first = std::min(first, row);
        last = std::max(last, row);
    }
    changedRows(first, last, Size);
}

void AppsModel::setLastOpened(const std::vector<std::pair<int, LastOpened>>& when)
{
    // Taken before the loop, because the new values can change the answer.
    const bool knew = knowsUse();
    int first = rowCount(), last = -1;
    for (const auto& [row, at] : when) {
        if (row >= 0 && row < rowCount()) {
            LastOpened& mine = rows_[static_cast<size_t>(row)].app.lastOpened;
            // The comparisons subtract as integers: 1 when the row gains a recorded use, -1 when
            // it loses one, 0 when neither changes. The old basis must be read before it is
            // overwritten.
            used_ += (at.basis == LastOpened::Basis::Used) - (mine.basis == LastOpened::Basis::Used);
            mine = at;
            first = std::min(first, row);
            last = std::max(last, row);
        }
    }
    // The title and the "(preferences)" mark both depend on knowsUse(), so a change makes cells
    // outside this batch stale too, and the span widens to the whole column.
    if (knew != knowsUse()) {
        emit headerDataChanged(Qt::Horizontal, LastOpenedColumn, LastOpenedColumn);
        first = 0;
        last = rowCount() - 1;
    }
    changedRows(first, last, LastOpenedColumn);
}

// A warning is drawn after the app's name, so the Name column is what changes. An empty text takes
// the warning away.
void AppsModel::setWarnings(const std::vector<std::pair<int, QString>>& warnings)
{
    int first = rowCount(), last = -1;
    for (const auto& [row, text] : warnings) {
        if (row >= 0 && row < rowCount()) {
            rows_[static_cast<size_t>(row)].warning = text;
            first = std::min(first, row);
            last = std::max(last, row);
        }
    }
    changedRows(first, last, Name);
}

}  // namespace velkin::app
