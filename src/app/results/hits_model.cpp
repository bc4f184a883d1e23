/*
 * Keeps the found items as a flat Qt list model in which the item, its id, its path group and its
 * app sit in parallel vectors under the same row number. Rows enter through insertAt or replaceAll
 * and leave through keepRows or replaceAll, and these change all four vectors between the matching
 * begin and end calls. Counts are kept as running sums for the list, for an app and for a path, so
 * reading a total needs no walk over the rows. A path listed in several rows adds its size to the
 * ticked bytes once, while an app's bytes count it per row. Listeners hear rowsLeaving before rows
 * go, rowsAdded once new ones are in place, and totalsChanged last.
 */
#include "app/results/hits_model.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include <QStringList>
#include <QTimer>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/jobs/worker.h"
#include "app/plain_tooltip.h"
#include "app/results/kind_words.h"
#include "core/format.h"
#include "core/fs/paths.h"
#include "core/scan/orphan_groups.h"

namespace velkin::app {

// An unset or relative HOME, or one that cleans to the root, gives an empty string. tildePath
// takes that as having no home and leaves paths whole.
std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return {};
    }
    std::string clean = cleanPath(home);
    return clean == "/" ? std::string() : clean;
}

namespace {

QString sizeWords(int64_t bytes)
{
    return QString::fromStdString(formatBytes(bytes));
}

}  // namespace

QString tildePath(const std::string& path, const std::string& home)
{
    // The character after the prefix must be a slash or the end. With home /home/me, /home/me/a
    // becomes ~/a and /home/me itself becomes ~, but /home/menu/a stays whole, although it begins
    // with the same characters.
    if (!home.empty() && path.size() >= home.size() && path.compare(0, home.size(), home) == 0 &&
        (path.size() == home.size() || path[home.size()] == '/')) {
        return QStringLiteral("~") + QString::fromStdString(path.substr(home.size()));
    }
    return QString::fromStdString(path);
}

QString appDisplayName(const std::string& appPath)
{
    QString name = QString::fromStdString(baseName(appPath));
    if (name.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive)) {
        name.chop(4);
    }
    return name;
}

QString kindLabel(const Hit& hit)
{
    // The velkin:: prefix reaches the outer namespace's function, which gives a std::string,
    // rather than this one.
    return QString::fromStdString(velkin::kindLabel(hit));
}

HitsModel::HitsModel(QObject* parent) : QAbstractListModel(parent), home_(homeFolder()) {}

HitsModel::~HitsModel() = default;

namespace {

// Below this many rows a replacement goes row range by row range, keeping the view's place.
constexpr std::size_t kResetReplacement = 10000;
// How long after the last large replacement the freed memory is given back: by then the
// background pass (every 2 s, AutoPrune) has let go of the old rows' paths too.
constexpr int kTrimDelayMs = 5000;

}  // namespace

int HitsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, which would be one of the rows, has no rows below it.
    return parent.isValid() ? 0 : static_cast<int>(hits_.size());
}

QVariant HitsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= hits_.size()) {
        return {};
    }
    const Hit& hit = hits_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case NameRole:
            return QString::fromStdString(baseName(hit.Path));
        case Qt::CheckStateRole:
            return hit.Selected ? Qt::Checked : Qt::Unchecked;
        case Qt::ToolTipRole:
            // The full path, and why the scan took the item for the app's.
            if (!hit.Reason.empty()) {
                return plainToolTip(QString::fromStdString(hit.Path + "\n" + hit.Reason));
            }
            return plainToolTip(QString::fromStdString(hit.Path));
        case PathRole:
            return QString::fromStdString(hit.Path);
        case KindTextRole:
            return kindWords(hit.Kind, hit.Scope, hit.Path);
        case SizeTextRole:
            return QString::fromStdString(formatBytes(hit.SizeBytes));
        case DisplayPathRole:
            return tildePath(hit.Path, home_);
        case AppRole:
            return appOf_[static_cast<std::size_t>(index.row())];
        case AppNameRole:
            return appFacts(appOf_[static_cast<std::size_t>(index.row())]).name;
        case NoteRole:
            // Only an app whose facts say it was removed gives its items a note. The others answer
            // with an empty string, on which the delegate leaves the name the whole line.
            if (appFacts(appOf_[static_cast<std::size_t>(index.row())]).removed) {
                return QString::fromStdString(orphanRowNote(hit.Reason));
            }
            return QString();
        case Qt::AccessibleTextRole:
            return QString::fromStdString(baseName(hit.Path));
        case Qt::AccessibleDescriptionRole: {
            // What a sighted user reads off the row and its tooltip, in one sentence.
            QStringList parts;
            const QString app = appFacts(appOf_[static_cast<std::size_t>(index.row())]).name;
            if (!app.isEmpty()) {
                parts << app;
            }
            parts << kindWords(hit.Kind, hit.Scope, hit.Path) << sizeWords(hit.SizeBytes) << tildePath(hit.Path, home_)
                  << (hit.Selected ? QStringLiteral("will move to the Trash")
                                   : QStringLiteral("will not move"));
            if (!hit.Reason.empty()) {
                parts << QString::fromStdString(hit.Reason);
            }
            return parts.join(QStringLiteral(", "));
        }
        default:
            return {};
    }
}

bool HitsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // A tick that arrives for a row which is gone by now is dropped.
    if (role != Qt::CheckStateRole || locked_ || !index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= hits_.size()) {
        return false;
    }
    // Anything but Checked, a partial tick included, counts as unticked. Asking for the state a
    // row already has succeeds without a signal.
    const bool selected = value.value<Qt::CheckState>() == Qt::Checked;
    const auto row = static_cast<std::size_t>(index.row());
    if (hits_[row].Selected != selected) {
        setTicked(row, selected);
        emit dataChanged(index, index, {Qt::CheckStateRole});
        emit totalsChanged();
    }
    return true;
}

Qt::ItemFlags HitsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Without the checkable flag the delegate draws the box disabled and ignores clicks and keys
    // on the row, so a locked list still scrolls and selects but can't be ticked.
    if (!locked_) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

// The number returned is the app's place in apps_, and appOf_ stores it for the app's rows. New
// apps go at the end, so earlier numbers keep their meaning, and a path that is known already gets
// its old number back.
int HitsModel::addApp(const std::string& appPath)
{
    const int known = findApp(appPath);
    if (known >= 0) {
        return known;
    }
    App app;
    app.path = appPath;
    app.facts.name = appDisplayName(appPath);
    apps_.push_back(std::move(app));
    return static_cast<int>(apps_.size()) - 1;
}

int HitsModel::findApp(const std::string& appPath) const
{
    // The search starts at 1 because entry 0 is the fallback that appAt returns for unknown
    // numbers, and it must not be found as an app.
    for (std::size_t i = 1; i < apps_.size(); ++i) {
        if (apps_[i].path == appPath) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A number out of range, such as the -1 from findApp, gives the first entry, so callers need no
// check of their own. This relies on apps_ holding at least that one entry.
HitsModel::App& HitsModel::appAt(int app)
{
    return app >= 0 && static_cast<std::size_t>(app) < apps_.size()
               ? apps_[static_cast<std::size_t>(app)]
               : apps_.front();
}

const HitsModel::App& HitsModel::appAt(int app) const
{
    return app >= 0 && static_cast<std::size_t>(app) < apps_.size()
               ? apps_[static_cast<std::size_t>(app)]
               : apps_.front();
}

const std::string& HitsModel::appPath(int app) const
{
    return appAt(app).path;
}

HitsModel::AppTotals HitsModel::appTotals(int app) const
{
    return appAt(app).totals;
}

Qt::CheckState HitsModel::appCheckState(int app) const
{
    const AppTotals& t = appAt(app).totals;
    // Tested before the comparison below, so an app without rows, where both counts are 0, reads
    // as unticked and not as fully ticked. With 3 rows, 2 ticks give a partial tick and 3 a full
    // one.
    if (t.ticked == 0) {
        return Qt::Unchecked;
    }
    return t.ticked == t.rows ? Qt::Checked : Qt::PartiallyChecked;
}

void HitsModel::setAppFacts(int app, AppFacts facts)
{
    // Number 0 is refused along with unknown ones, since appAt would answer these with the shared
    // fallback entry and the facts would then show for any unknown app.
    if (app <= 0 || static_cast<std::size_t>(app) >= apps_.size()) {
        return;
    }
    appAt(app).facts = std::move(facts);
    emit appChanged(app);
}

const AppFacts& HitsModel::appFacts(int app) const
{
    return appAt(app).facts;
}

void HitsModel::setAppWarning(int app, const QString& warning)
{
    if (app <= 0 || static_cast<std::size_t>(app) >= apps_.size() ||
        appAt(app).warning == warning) {
        return;
    }
    appAt(app).warning = warning;
    emit appChanged(app);
}

QString HitsModel::appWarning(int app) const
{
    return appAt(app).warning;
}

void HitsModel::setAppSelected(int app, bool selected)
{
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < appOf_.size(); ++row) {
        if (appOf_[row] == app) {
            rows.push_back(row);
        }
    }
    // The lock is checked there, and the totals are announced once for the whole app rather than
    // once a row.
    setRowsSelected(rows, selected);
}

// Takes a row out of the counts while it is still in the vectors, since its path, size and tick
// are read from there. It must run once for a row, right before that row is dropped: when the last
// row of a path goes, its group is erased and the row's pointer in groups_ no longer points to
// anything.
void HitsModel::untrack(std::size_t row)
{
    PathGroup& group = *groups_[row];
    --totals_.rows;
    AppTotals& app = appAt(appOf_[row]).totals;
    --app.rows;
    app.bytes -= hits_[row].SizeBytes;
    if (hits_[row].Selected) {
        --app.ticked;
        --totals_.ticked;
        // The bytes go only with the path's last tick. If two ticked rows share a path of 10
        // bytes, removing the first leaves the ticked bytes alone and removing the second takes
        // off 10.
        if (--group.ticked == 0) {
            totals_.tickedBytes -= group.sizeBytes;
        }
    }
    if (--group.rows == 0) {
        byPath_.erase(pathKey(hits_[row].Path));
    }
}

// The row's tick must differ from the new one, which the callers check: setting the same state
// twice would count the row twice. No signal is sent from here, so a caller can change many rows
// and announce them together.
void HitsModel::setTicked(std::size_t row, bool selected)
{
    PathGroup& group = *groups_[row];
    hits_[row].Selected = selected;
    appAt(appOf_[row]).totals.ticked += selected ? 1 : -1;
    if (selected) {
        ++totals_.ticked;
        if (group.ticked++ == 0) {
            totals_.tickedBytes += group.sizeBytes;
        }
    } else {
        --totals_.ticked;
        if (--group.ticked == 0) {
            totals_.tickedBytes -= group.sizeBytes;
        }
    }
}

// Puts the rows in front of row `at`, or at the end when `at` is the row count. The prepared rows
// bring their own groups and sums, so joining the list costs extra work only for paths that it
// holds already.
void HitsModel::insertAt(std::size_t at, PreparedRows rows, int app)
{
    if (rows.empty()) {
        return;
    }
    const std::size_t count = rows.size();
    beginInsertRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at + count - 1));
    const auto pos = static_cast<std::ptrdiff_t>(at);
    if (hits_.empty()) {
        hits_ = std::move(rows.hits_);  // the first find of a drop: taken as it is
    } else {
        hits_.insert(hits_.begin() + pos, std::make_move_iterator(rows.hits_.begin()),
                     std::make_move_iterator(rows.hits_.end()));
    }
    appOf_.insert(appOf_.begin() + pos, count, app);
    // The zeros only make room and iota then numbers them: with nextId_ at 7, three rows get 7, 8
    // and 9, and the next row gets 10. The counter never goes back here, so an id held by a
    // listener can't come to mean another row.
    const auto firstId = ids_.insert(ids_.begin() + pos, count, RowId{0});
    std::iota(firstId, firstId + static_cast<std::ptrdiff_t>(count), nextId_);
    nextId_ += count;

    // The rows' groups join the list's; the nodes move, so the rows' pointers stay good. A
    // path listed already stays behind in rows.groups_: its rows join the group there.
    int64_t tickedBytes = rows.tickedBytes_;
    if (byPath_.empty()) {
        byPath_.swap(rows.groups_);
    } else {
        byPath_.merge(rows.groups_);
    }
    if (!rows.groups_.empty()) {
        for (auto& [key, extra] : rows.groups_) {
            PathGroup& group = byPath_.find(key)->second;
            // The prepared sum counted this path as if it were new, so its size comes off and the
            // listed group's size goes on only if no row there is ticked yet. Say the sum is 50
            // with 12 for this path, which the list has at 10: it becomes 38 if the path is ticked
            // there, and 48 if not.
            if (extra.ticked > 0) {
                tickedBytes -= extra.sizeBytes;
                if (group.ticked == 0) {
                    tickedBytes += group.sizeBytes;
                }
            }
            group.rows += extra.rows;
            group.ticked += extra.ticked;
        }
        // Groups left behind die with `rows`, so pointers to them are turned to the list's own
        // group before groups_ takes them over. Otherwise untrack and setTicked would later write
        // to freed memory.
        for (std::size_t i = 0; i < count; ++i) {
            if (rows.groups_.contains(rows.keys_[i])) {
                rows.groupOf_[i] = &byPath_.find(rows.keys_[i])->second;
            }
        }
    }
    groups_.insert(groups_.begin() + pos, rows.groupOf_.begin(), rows.groupOf_.end());

    const auto rowCount = static_cast<int64_t>(count);
    totals_.rows += rowCount;
    totals_.ticked += rows.ticked_;
    totals_.tickedBytes += tickedBytes;
    AppTotals& appTotals = appAt(app).totals;
    appTotals.rows += rowCount;
    appTotals.ticked += rows.ticked_;
    appTotals.bytes += rows.bytes_;
    endInsertRows();
    emit rowsAdded(at, count, rows.paths_);
    emit totalsChanged();
}

void HitsModel::replaceAppHits(int app, std::vector<Hit> hits)
{
    replaceAppHits(app, PreparedRows(std::move(hits)));
}

void HitsModel::replaceAppHits(int app, PreparedRows rows)
{
    // Old and new rows count together, so 4,000 replaced by 6,000 reaches the limit. An empty list
    // passes the second test too, so a large first result also takes this way. With another app's
    // rows in the list the slower way is taken, since replaceAll empties everything.
    if (hits_.size() + rows.size() >= kResetReplacement &&
        std::all_of(appOf_.begin(), appOf_.end(), [app](int a) { return a == app; })) {
        replaceAll(app, std::move(rows));
        return;
    }
    std::size_t first = hits_.size();
    std::vector<char> keep(hits_.size(), 1);
    bool any = false;
    for (std::size_t row = 0; row < hits_.size(); ++row) {
        if (appOf_[row] == app) {
            keep[row] = 0;
            first = std::min(first, row);
            any = true;
        }
    }
    if (any) {
        keepRows(keep);
    }
    // The new rows start where the app's first old row was: with old rows at 2 and 5 they go in at
    // 2. Nothing before that row was removed, so the number still holds after keepRows. An app
    // that had no rows is added at the end.
    insertAt(std::min(first, hits_.size()), std::move(rows), app);
}

void HitsModel::replaceAll(int app, PreparedRows rows)
{
    // What the old rows hold goes to a worker whole: freeing 100,000 paths and their groups
    // is the UI thread's longest task otherwise.
    struct Old {
        std::vector<Hit> hits;
        std::unordered_map<uint64_t, PathGroup> byPath;
    };
    // Owned by the worker's body alone, which may be copied on its way to the thread.
    Old* old = new Old;
    // Sent while the old rows and ids are still in place, before the reset begins.
    if (!hits_.empty()) {
        emit rowsLeaving(ids_);
    }
    beginResetModel();
    old->hits.swap(hits_);
    old->byPath.swap(byPath_);
    ids_.clear();
    // These pointers lead into the map just handed to `old`, so they are dropped before the worker
    // deletes it.
    groups_.clear();
    appOf_.clear();
    totals_ = {};
    // Clearing this one app's totals is enough, because the caller has made sure that no other app
    // has rows.
    appAt(app).totals = {};
    const std::size_t count = rows.size();
    if (count > 0) {
        hits_ = std::move(rows.hits_);
        byPath_.swap(rows.groups_);
        groups_ = std::move(rows.groupOf_);
        appOf_.assign(count, app);
        ids_.resize(count);
        std::iota(ids_.begin(), ids_.end(), nextId_);
        nextId_ += count;
        totals_.rows = static_cast<int64_t>(count);
        totals_.ticked = rows.ticked_;
        totals_.tickedBytes = rows.tickedBytes_;
        appAt(app).totals = {static_cast<int64_t>(count), rows.ticked_, rows.bytes_};
    }
    endResetModel();
    if (count > 0) {
        emit rowsAdded(0, count, rows.paths_);
    }
    emit totalsChanged();

    // Workers that are done are let go here, so the list of them doesn't grow with each
    // replacement.
    std::erase_if(freeing_, [](const std::unique_ptr<Worker>& w) { return w->finished(); });
    freeing_.push_back(std::make_unique<Worker>(
        [old](std::stop_token, const Worker::Outbox&) { delete old; }));
#if defined(__GLIBC__)
    // glibc keeps what was freed for the next allocation, in the arena of the thread that made
    // it, and the scans' workers each had one: once the drops have settled (the scan's own
    // buffers freed too), the memory is given back, on a worker. Each replacement puts it off.
    if (trim_ == nullptr) {
        trim_ = new QTimer(this);
        trim_->setSingleShot(true);
        trim_->setInterval(kTrimDelayMs);
        connect(trim_, &QTimer::timeout, this, [this] {
            std::erase_if(freeing_, [](const std::unique_ptr<Worker>& w) { return w->finished(); });
            freeing_.push_back(std::make_unique<Worker>(
                [](std::stop_token, const Worker::Outbox&) { ::malloc_trim(0); }));
        });
    }
    // Starting a running timer begins its wait again: after replacements at 0 and 3 seconds the
    // memory is given back at 8.
    trim_->start();
#endif
}

void HitsModel::setAllSelected(bool selected)
{
    if (locked_ || hits_.empty()) {
        return;
    }
    for (std::size_t row = 0; row < hits_.size(); ++row) {
        if (hits_[row].Selected != selected) {
            setTicked(row, selected);
        }
    }
    // One signal spans the whole list, where a signal for each of many thousand rows would make
    // the view do far more work. It is sent even if no tick changed.
    emit dataChanged(index(0), index(static_cast<int>(hits_.size()) - 1), {Qt::CheckStateRole});
    emit totalsChanged();
}

void HitsModel::setRowsSelected(const std::vector<std::size_t>& rows, bool selected)
{
    if (locked_) {
        return;
    }
    bool changed = false;
    for (const std::size_t row : rows) {
        // Row numbers past the end are passed over. A number given twice does no harm, since by
        // the second time the row already has the wanted state.
        if (row < hits_.size() && hits_[row].Selected != selected) {
            setTicked(row, selected);
            emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)),
                             {Qt::CheckStateRole});
            changed = true;
        }
    }
    if (changed) {
        emit totalsChanged();
    }
}

void HitsModel::setReason(std::size_t row, std::string reason)
{
    if (row >= hits_.size()) {
        return;
    }
    hits_[row].Reason = std::move(reason);
    emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)),
                     {Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

std::size_t HitsModel::removeIds(const std::vector<RowId>& ids)
{
    if (ids.empty()) {
        return 0;
    }
    // Ids still find their rows after insertions and removals have shifted the row numbers. Ids
    // that are no longer listed match nothing, and repeated ones count once, so the result is the
    // number of rows that really went.
    const std::unordered_set<RowId> gone(ids.begin(), ids.end());
    std::vector<char> keep(hits_.size());
    for (std::size_t row = 0; row < hits_.size(); ++row) {
        keep[row] = gone.contains(ids_[row]) ? 0 : 1;
    }
    return keepRows(keep);
}

// Removes the rows whose entry in `keep` is 0 and returns how many went. The mask needs one entry
// per row; with any other length nothing is removed, as it can't belong to the present list.
std::size_t HitsModel::keepRows(const std::vector<char>& keep)
{
    if (keep.size() != hits_.size()) {
        return 0;
    }
    std::vector<RowId> leaving;
    std::size_t runs = 0;
    for (std::size_t i = 0; i < keep.size(); ++i) {
        if (!keep[i]) {
            leaving.push_back(ids_[i]);
            // A run begins at a removed row whose predecessor stays or that is the first. The mask
            // 1 0 0 1 0 has two runs.
            if (i == 0 || keep[i - 1]) {
                ++runs;
            }
        }
    }
    if (runs == 0) {
        return 0;
    }
    emit rowsLeaving(leaving);
    const std::size_t before = hits_.size();
    const auto eraseRange = [this](std::size_t first, std::size_t end) {
        for (std::size_t row = first; row < end; ++row) {
            untrack(row);
        }
        const auto a = static_cast<std::ptrdiff_t>(first);
        const auto b = static_cast<std::ptrdiff_t>(end);
        hits_.erase(hits_.begin() + a, hits_.begin() + b);
        ids_.erase(ids_.begin() + a, ids_.begin() + b);
        groups_.erase(groups_.begin() + a, groups_.begin() + b);
        appOf_.erase(appOf_.begin() + a, appOf_.begin() + b);
    };
    // Items that vanish together usually sit together (one folder, one kind), so a few runs of
    // removed rows are the common case and keep the view's scroll position and selection. Many
    // scattered runs would cost one erase each; then the list is compacted once and reset.
    constexpr std::size_t kMaxRuns = 32;
    if (runs > kMaxRuns) {
        beginResetModel();
        std::size_t out = 0;
        for (std::size_t i = 0; i < hits_.size(); ++i) {
            if (!keep[i]) {
                // The row can still be read here: kept rows move only to places before i, so
                // nothing has overwritten or emptied it yet.
                untrack(i);
                continue;
            }
            if (out != i) {
                hits_[out] = std::move(hits_[i]);
                ids_[out] = ids_[i];
                groups_[out] = groups_[i];
                appOf_[out] = appOf_[i];
            }
            ++out;
        }
        hits_.resize(out);
        ids_.resize(out);
        groups_.resize(out);
        appOf_.resize(out);
        endResetModel();
    } else {
        // From the back, so the row numbers of the runs still ahead stay valid.
        std::size_t end = hits_.size();
        while (end > 0) {
            if (keep[end - 1]) {
                --end;
                continue;
            }
            std::size_t first = end - 1;
            while (first > 0 && !keep[first - 1]) {
                --first;
            }
            // For the mask 1 0 0 1 0 this removes row 4 first and then rows 1 to 2, each run with
            // its own begin and end call, so the view can adjust after each.
            beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(end - 1));
            eraseRange(first, end);
            endRemoveRows();
            end = first;
        }
    }
    emit totalsChanged();
    return before - hits_.size();
}

void HitsModel::setLocked(bool locked)
{
    // An empty list has no first and last index to announce, so only the flag is stored. The lock
    // stops changes to ticks; rows can still be added, replaced and removed.
    if (locked_ == locked || hits_.empty()) {
        locked_ = locked;
        return;
    }
    locked_ = locked;
    // The tick boxes are drawn anew, as not checkable or checkable again.
    emit dataChanged(index(0), index(static_cast<int>(hits_.size()) - 1), {Qt::CheckStateRole});
}

}  // namespace velkin::app
