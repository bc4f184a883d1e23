#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/fs/file_stamp.h"
#include "core/receipts/payload.h"
#include "core/receipts/receipt.h"

namespace velkin {

// One receipt as an index of receipts keeps it: the package and its top-level payload paths
// (absolute on the machine read, cleaned).
struct PackageTops {
    Receipt receipt;
    std::vector<std::string> tops;
};

// The files one receipt was read from, each with its stamp taken before it was read.
using ReceiptSources = std::vector<std::pair<std::string, FileStamp>>;

// What the receipts indexes of many drops share (ScanCache holds one): each receipt's package
// and top-level paths, so that a later drop reads no bill of materials again. An entry is used
// only while every file it was read from (the receipt, its bill of materials) stamps as it did,
// and only when they had been quiet for `settleNs` when read; else it is read again. Safe to
// use from several threads; one reads at a time.
class ReceiptsCache {
public:
    struct Options {
        int64_t settleNs = 2'000'000'000;
    };
    ReceiptsCache() : ReceiptsCache(Options{}) {}
    explicit ReceiptsCache(Options opts) : opts_(opts) {}
    ReceiptsCache(const ReceiptsCache&) = delete;
    ReceiptsCache& operator=(const ReceiptsCache&) = delete;

    // The package of the receipt at `plistPath`, or none when it is left out, as `read` gives it
    // (recording every file it reads, with its stamp, in the sources it is handed). `context`
    // names what else the result depends on (the machine's root and home): an entry read under
    // another is read again. `read` runs without the cache's lock held.
    using Read = std::function<std::optional<PackageTops>(ReceiptSources&)>;
    std::optional<PackageTops> package(const std::string& plistPath, const std::string& context,
                                       const Read& read);

    // A package's whole payload (absolute, sorted), as `read` gives it, kept like a package
    // but only for the packages asked for most recently, up to kMaxKeptPayloadBytes of paths
    // in all; handed out shared, never copied. Read again after an error.
    using PayloadRead = std::function<std::expected<PayloadPtr, Error>(ReceiptSources&)>;
    std::expected<PayloadPtr, Error> payload(const std::string& plistPath,
                                             const std::string& context, const PayloadRead& read);

    // What was read rather than reused since the cache was made.
    struct Reads {
        size_t receipts = 0;
        size_t payloads = 0;
    };
    Reads reads() const;

private:
    struct Entry {
        std::string context;
        ReceiptSources sources;
        std::optional<PackageTops> package;
        bool settled = false;
    };

    struct Payload {
        std::string context;
        ReceiptSources sources;
        PayloadPtr paths;
        size_t bytes = 0;
        uint64_t used = 0;  // when last asked for
    };

    bool current(const std::string& context, const ReceiptSources& sources,
                 const std::string& entryContext) const;
    bool settled(const ReceiptSources& sources, int64_t taken) const;

    Options opts_;
    mutable std::mutex mutex_;
    // By the receipt's path; each entry shared, so that its stamps are checked unlocked.
    std::unordered_map<std::string, std::shared_ptr<const Entry>> entries_;
    std::unordered_map<std::string, Payload> payloads_;  // by the receipt's path
    size_t payloadBytes_ = 0;
    uint64_t clock_ = 0;
    Reads reads_;
};

// The payload paths a cache keeps at most, counted in bytes: a few large packages'.
inline constexpr size_t kMaxKeptPayloadBytes = 32 * 1024 * 1024;

}  // namespace velkin
