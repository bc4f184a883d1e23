// Drives the real window offscreen and measures how long its UI thread is kept from its event
// loop, against an idle event loop in the same run:
//
//   - a drop of a bundle that left about a million entries behind, from the drop to the
//     finished list, and the move of everything it found into the Trash;
//   - a drop that lists 100,000 rows at once, from the drop to the finished list;
//   - the background pass over 100,000 rows: CPU time while idle, and the UI thread's stalls;
//   - that drop dropped again 10 times (its rows replaced in place): the UI thread's longest
//     stall, and the memory the process holds afterwards against what it held before.
//
//   QT_QPA_PLATFORM=offscreen build/bench/velkin_window_bench [scan|rows|redrop]
//
// The data is generated once under build/bench/data (a few minutes); the moved items are put
// back afterwards, so the next run finds them again.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/results/hits_model.h"
#include "app/prune.h"
#include "app/startup.h"
#include "app/ui/main_window.h"
#include "bench_data.h"
#include "core/trash/journal_file.h"

namespace velkin::bench {
namespace {

constexpr int kBulkyDirs = 1000;  // of 1000 entries each
constexpr int kRowFolders = 25;
constexpr int kRowsPerFolder = 4000;

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Nanoseconds this thread has spent runnable but waiting for a core (Linux), or 0.
double runQueueWaitMs()
{
    static thread_local FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    unsigned long long run = 0;
    unsigned long long wait = 0;
    if (file == nullptr) {
        return 0;
    }
    std::rewind(file);
    std::fflush(file);
    if (std::fscanf(file, "%llu %llu", &run, &wait) != 2) {
        return 0;
    }
    return static_cast<double>(wait) / 1e6;
}

// The UI thread's heartbeat: a timer due every millisecond. The longest gap between two beats
// is the longest time the thread spent away from its event loop. On a busy machine a gap can
// also be the thread waiting for a core; the CPU time it used within the gap tells the two
// apart, so both are kept.
class StallProbe : public QObject {
public:
    struct Stall {
        double wallMs = 0;    // longest gap between beats
        double busyMs = 0;    // most CPU time the thread used within one gap
        double queuedMs = 0;  // within the longest gap: waiting for a core
    };

    StallProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] { beat(); });
    }
    void start()
    {
        stall_ = {};
        clock_.start();
        last_ = 0;
        lastCpu_ = threadCpuSeconds();
        lastQueued_ = runQueueWaitMs();
        timer_.start();
    }
    Stall stop()
    {
        beat();
        timer_.stop();
        return stall_;
    }

private:
    void beat()
    {
        const qint64 now = clock_.nsecsElapsed();
        const double cpu = threadCpuSeconds();
        const double queued = runQueueWaitMs();
        const double gap = static_cast<double>(now - last_) / 1e6;
        if (gap > stall_.wallMs) {
            stall_.wallMs = gap;
            stall_.queuedMs = queued - lastQueued_;
        }
        lastQueued_ = queued;
        stall_.busyMs = std::max(stall_.busyMs, (cpu - lastCpu_) * 1e3);
        last_ = now;
        lastCpu_ = cpu;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double lastCpu_ = 0;
    double lastQueued_ = 0;
    Stall stall_;
};

void report(const char* what, const StallProbe::Stall& stall, const StallProbe::Stall& idle,
            const std::string& more)
{
    std::printf(
        "%-31s longest stall %6.1f ms (%4.1fx idle; %5.1f ms of it waiting for a core), "
        "longest busy %5.1f ms (%4.1fx)%s\n",
        what, stall.wallMs, stall.wallMs / idle.wallMs, stall.queuedMs, stall.busyMs,
        stall.busyMs / std::max(idle.busyMs, 0.001), more.c_str());
}

template <typename Done>
void spinUntil(Done done)
{
    while (!done()) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process's resident memory, in megabytes (Linux), or 0.
double residentMb()
{
    FILE* file = std::fopen("/proc/self/statm", "r");
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (file == nullptr) {
        return 0;
    }
    const int got = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    return got == 2 ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
                          (1024.0 * 1024.0)
                    : 0;
}

// What the resident memory is made of: the heap's blocks in use (glibc), and the resident pages
// with no file behind them; the rest is code and data mapped from files.
void printMemoryMakeUp()
{
#if defined(__GLIBC__)
    const double inUse = static_cast<double>(::mallinfo2().uordblks + ::mallinfo2().hblkhd) /
                         (1024.0 * 1024.0);
#else
    const double inUse = 0;
#endif
    double anonymous = 0;
    if (FILE* file = std::fopen("/proc/self/smaps_rollup", "r")) {
        char line[256];
        unsigned long long kb = 0;
        while (std::fgets(line, sizeof line, file) != nullptr) {
            if (std::sscanf(line, "Anonymous: %llu kB", &kb) == 1) {
                anonymous = static_cast<double>(kb) / 1024.0;
            }
        }
        std::fclose(file);
    }
    std::printf("  of which %.0f MB anonymous (%.0f MB of heap blocks in use), the rest mapped "
                "from files\n",
                anonymous, inUse);
}

void emptyFile(const std::string& path)
{
    makeSparseFile(path, 0);
}

// <dir>/home, <dir>/Library and <dir>/Apps/Bulky.app, whose leftovers hold a million entries:
// 600,000 in its cache, 300,000 in its support folder and 100,000 in its container.
std::string bulkyData()
{
    return ensureData("window-bulky", "1000x1000 v1", [](const std::string& dir) {
        const std::string lib = dir + "/home/Library";
        for (const char* sub :
             {"", "/home", "/home/Library", "/home/Library/Caches", "/home/Library/Containers",
              "/home/Library/Application Support", "/home/Library/Preferences", "/Library", "/Apps",
              "/Apps/Bulky.app", "/Apps/Bulky.app/Contents"}) {
            makeDir(dir + sub);
        }
        writeText(dir + "/Apps/Bulky.app/Contents/Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>CFBundleName</key><string>Bulky</string><key>CFBundleIdentifier</key>"
                  "<string>com.example.Bulky</string></dict></plist>\n");
        makeSparseFile(lib + "/Preferences/com.example.Bulky.plist", 4096);
        const std::string roots[] = {lib + "/Caches/com.example.Bulky",
                                     lib + "/Application Support/Bulky",
                                     lib + "/Containers/com.example.Bulky"};
        for (const auto& root : roots) {
            makeDir(root);
        }
        for (int d = 0; d < kBulkyDirs; ++d) {
            const std::string& root = roots[d < 600 ? 0 : d < 900 ? 1 : 2];
            const std::string sub = root + "/d" + std::to_string(d);
            makeDir(sub);
            for (int f = 0; f < 999; ++f) {
                emptyFile(sub + "/f" + std::to_string(f));
            }
        }
    });
}

// 100,000 files in 25 folders, for a list of as many rows.
std::string rowsData()
{
    return ensureData("window-rows", "25x4000 v1", [](const std::string& dir) {
        for (int d = 0; d < kRowFolders; ++d) {
            const std::string sub = dir + "/f" + std::to_string(d);
            makeDir(sub);
            for (int f = 0; f < kRowsPerFolder; ++f) {
                emptyFile(sub + "/item" + std::to_string(f));
            }
        }
    });
}

void drop(app::MainWindow& window, const std::string& bundle)
{
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(bundle))});
    const QPoint pos = window.rect().center();
    QDropEvent event(QPointF(pos), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent enter(pos, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QCoreApplication::sendEvent(&window, &event);
    delete mime;
}

void closeDialogs(app::MainWindow& window)
{
    for (QMessageBox* box : window.findChildren<QMessageBox*>()) {
        if (box->isVisible()) {
            box->done(QMessageBox::Ok);
        }
    }
}

// Puts back what a move took into the Trash, found there by inode, so the next run finds the
// same leftovers.
class PutBack {
public:
    explicit PutBack(const std::vector<Hit>& hits)
    {
        for (const Hit& hit : hits) {
            struct stat st {};
            if (::lstat(hit.Path.c_str(), &st) == 0) {
                items_[st.st_ino] = hit.Path;
            }
        }
    }
    void undo(const std::string& trash)
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(trash, ec)) {
            struct stat st {};
            const auto it =
                ::lstat(entry.path().c_str(), &st) == 0 ? items_.find(st.st_ino) : items_.end();
            if (it != items_.end()) {
                std::filesystem::rename(entry.path(), it->second, ec);
            }
        }
    }

private:
    std::map<ino_t, std::string> items_;
};

}  // namespace
}  // namespace velkin::bench

int main(int argc, char* argv[])
{
    using namespace velkin;
    using namespace velkin::bench;
    QApplication app(argc, argv);
    app::tuneAllocator();  // as the program does
    const std::string only = argc > 1 ? argv[1] : "";
    StallProbe probe;

    const std::string bulky = bulkyData();
    const std::string rowsDir = rowsData();
    qputenv("HOME", QByteArray::fromStdString(bulky + "/home"));

    // The idle event loop, for comparison.
    probe.start();
    spinFor(3000);
    const auto idle = probe.stop();
    report("idle event loop:", idle, idle, "");

    // A drop of Bulky.app, from the drop to the finished list, then the move.
    if (only.empty() || only == "scan") {
        app::Backend backend;
        backend.roots = {bulky + "/home", bulky + "/Library"};
        // The move is journalled as the user's would be, into a journal of the bench's own that
        // starts empty, since the items are put back by hand below.
        const std::string journal = bulky + "/moves.jsonl";
        std::filesystem::remove(journal);
        backend.journal = JournalFile(journal);
        app::MainWindow window(std::move(backend));
        window.resize(720, 640);
        window.show();
        spinFor(300);

        QElapsedTimer took;
        probe.start();
        took.start();
        drop(window, bulky + "/Apps/Bulky.app");
        spinUntil([&] { return took.elapsed() > 50 && !window.busy(); });
        const auto scan = probe.stop();
        auto* model = window.findChild<app::HitsModel*>();
        report("scan, 1,000,000 entries:", scan, idle,
               ", " + std::to_string(model->hits().size()) + " items, " +
                   std::to_string(took.elapsed()) + " ms from drop to list");

        PutBack putBack(model->hits());
        probe.start();
        took.start();
        window.findChild<QPushButton*>(QStringLiteral("moveButton"))->click();
        window.moveSheet()->findChild<QPushButton*>(QStringLiteral("sheetMoveButton"))->click();
        spinUntil([&] { return !window.busy(); });
        const auto move = probe.stop();
        report("move of everything found:", move, idle,
               ", " + std::to_string(took.elapsed()) + " ms");
        closeDialogs(window);
        putBack.undo(bulky + "/home/.Trash");
    }

    // 100,000 rows kept in step with the disk, or dropped again and again.
    if (only.empty() || only == "rows" || only == "redrop") {
        std::vector<Hit> rows;
        for (int d = 0; d < kRowFolders; ++d) {
            for (int f = 0; f < kRowsPerFolder; ++f) {
                rows.push_back({rowsDir + "/f" + std::to_string(d) + "/item" + std::to_string(f),
                                velkin::FindKind::Cache,
                                velkin::FindScope::User,
                                0,
                                true,
                                {}});
            }
        }
        app::Backend backend;
        backend.roots = {bulky + "/home", bulky + "/Library"};
        // Shared, as a real scanner's state is: the window copies its scan function on every
        // drop, and a copy of 100,000 rows there would be the bench's cost, not the window's.
        backend.scan = [rows = std::make_shared<const std::vector<Hit>>(std::move(rows))](
                           std::string_view, const ScanControl&) {
            return std::expected<std::vector<Hit>, Error>(*rows);
        };
        app::MainWindow window(std::move(backend));
        window.resize(720, 640);
        window.show();
        auto* prune = window.findChild<app::AutoPrune*>();

        if (only == "redrop") {
            spinFor(1000);
            const double before = residentMb();
            drop(window, bulky + "/Apps/Rows.app");
            spinUntil([&] { return !window.busy(); });
            spinFor(500);
            const double once = residentMb();
            // One probe over the drops and what follows them: the freed memory given back.
            probe.start();
            for (int i = 0; i < 10; ++i) {
                QElapsedTimer took;
                took.start();
                drop(window, bulky + "/Apps/Rows.app");
                spinUntil([&] { return took.elapsed() > 50 && !window.busy(); });
            }
            spinFor(7000);
            const auto worst = probe.stop();
            report("10 drops again of 100,000 rows:", worst, idle,
                   ", " + std::to_string(window.findChild<app::HitsModel*>()->hits().size()) +
                       " rows");
            std::printf("memory: %.0f MB before the first drop, %.0f MB after it, %.0f MB after "
                        "10 more, settled (%.2fx the first)\n",
                        before, once, residentMb(), residentMb() / std::max(once, 1.0));
            printMemoryMakeUp();
            return 0;
        }

        // Idle, with the list empty: what the window costs without rows.
        spinFor(1000);
        double cpu = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        spinFor(10000);
        const double emptyCost = (cpuSeconds() - cpu) / (wall.elapsed() / 1000.0);

        probe.start();
        QElapsedTimer took;
        took.start();
        drop(window, bulky + "/Apps/Rows.app");
        spinUntil([&] { return took.elapsed() > 50 && !window.busy(); });
        const auto listed = probe.stop();
        report("drop listing 100,000 rows:", listed, idle,
               ", " + std::to_string(took.elapsed()) + " ms from drop to list");
        // The first pass looks at every row once.
        const int made = prune->passesMade();
        cpu = cpuSeconds();
        wall.start();
        prune->tickNow();
        spinUntil([&] { return prune->passesMade() > made; });
        std::printf("first pass over 100,000 rows:  %.2f s CPU, %.2f s (each row looked at once)\n",
                    cpuSeconds() - cpu, wall.elapsed() / 1000.0);

        cpu = cpuSeconds();
        const double uiCpu = threadCpuSeconds();
        wall.start();
        int answered = prune->ticksAnswered();
        spinFor(20000);
        const double rowsCost = (cpuSeconds() - cpu) / (wall.elapsed() / 1000.0);
        std::printf("  of which the UI thread:      %.2f%% of a core\n",
                    (threadCpuSeconds() - uiCpu) / (wall.elapsed() / 1000.0) * 100);
        std::printf(
            "idle, 100,000 rows:            %.2f%% of a core (%.2f%% with no rows), "
            "%d passes\n",
            rowsCost * 100, emptyCost * 100, prune->ticksAnswered() - answered);

        probe.start();
        answered = prune->ticksAnswered();
        spinFor(10000);
        const auto stall = probe.stop();
        report("passes over 100,000 rows:", stall, idle,
               ", " + std::to_string(prune->ticksAnswered() - answered) + " passes");
    }
    return 0;
}
