#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/receipts/places.h"
#include "core/receipts/receipt.h"
#include "core/receipts/receipts_cache.h"

namespace velkin {

// The package receipts of the system at `places.root` (<root>/var/db/receipts, and
// <root>/private/var/db/receipts unless it is the same folder), read once: for each package only
// its top-level payload paths, the highest ones that are no standard folder (Places), so that
// the index stays small however many paths the packages hold. A package's whole payload is
// read again from its bill of materials when a scan needs it. Receipts that cannot be read are
// left out. With a cache, a receipt whose files stamp as they did when it read them is taken
// from it rather than read. The receipts are read on a few threads at once, taken in name
// order. Use from one thread at a time.
class ReceiptsIndex {
public:
    using Package = PackageTops;

    explicit ReceiptsIndex(Places places, ReceiptsCache* cache = nullptr)
        : places_(std::move(places)), cache_(cache)
    {
    }

    const Places& places() const { return places_; }
    // Reads the receipts the first time it is asked.
    const std::vector<Package>& packages();

    // The packages whose payload holds one of `paths` (a bundle as dropped and as resolved):
    // a top-level payload path of theirs is the path or a folder above it. In index order.
    std::vector<uint32_t> holding(const std::vector<std::string>& paths);

    // Other packages whose top-level paths meet `tops`: the same path, one above the other.
    std::vector<uint32_t> meeting(const std::vector<std::string>& tops);

    // Every path of package `i`'s payload, absolute on this machine, in ascending byte order;
    // shared with the cache (or, without one, with the rest of this index's life), never copied.
    std::expected<PayloadPtr, Error> payload(uint32_t i) const;

private:
    void build();
    void addReceiptsIn(const std::string& dir);
    // The package of one receipt with its top-level paths, or none when it is left out; each
    // file read goes into `sources` with its stamp, when given.
    std::optional<Package> readPackage(const std::string& plistPath, ReceiptSources* sources) const;
    // What a package read depends on besides its files: the machine's root, its home and how
    // they compare names.
    std::string cacheContext() const;

    Places places_;
    ReceiptsCache* cache_ = nullptr;
    bool built_ = false;
    std::vector<Package> packages_;
    std::vector<std::pair<std::string, uint32_t>> tops_;  // every package's, sorted
    size_t topElements_ = 0;  // elements of the deepest top-level path
    mutable std::unordered_map<uint32_t, PayloadPtr> payloads_;  // without a cache
    mutable size_t payloadBytes_ = 0;
};

// Most receipts read from one system; a real one holds a few hundred.
inline constexpr size_t kMaxReceipts = 20'000;

}  // namespace velkin
