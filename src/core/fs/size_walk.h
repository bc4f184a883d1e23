#pragma once

// Tuning of the size walk (dirOrFileSize, declared in fsutil.h), for tests and benchmarks. The
// defaults suit the application; each setting holds for the walks that start after it.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace velkin::sizewalk {

// Entries a walk counts on the calling thread before a second thread may take folders from it.
// kNever keeps every walk on its calling thread. Starting and joining the helper costs about as
// much as walking 30 entries, and sharing folders with it some 2% of the walk on a tree of this
// size (velkin_size_bench, BM_TwoAtOnce): past it, a tree is large enough that a second core
// pays, and if none is free the walk loses little.
inline constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kDefaultParallelThreshold = 8192;
void setParallelThreshold(int64_t entries);
int64_t parallelThreshold();

// Folder descriptors one walking thread keeps open at most (2 at least). Deeper trees close the
// oldest and open them again on the way back up.
inline constexpr size_t kDefaultMaxOpenDirs = 64;
void setMaxOpenDirs(size_t count);
size_t maxOpenDirs();

}  // namespace velkin::sizewalk
