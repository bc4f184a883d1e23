#include "core/receipts/receipts_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/receipts/bom.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// The folder the package was installed into, on this machine.
std::expected<std::string, Error> installBase(const Places& places, const Receipt& r)
{
    if (hasDotDotElement(r.prefix) || sysfs::hasNul(r.prefix)) {
        return std::unexpected(Error::make(r.packageId + ": install prefix leads elsewhere"));
    }
    return places.onRoot(r.prefix);
}

// A path of the bill of materials (clean, relative) in the install folder.
std::string inBase(const std::string& base, const std::string& rel)
{
    return base == "/" ? "/" + rel : base + "/" + rel;
}

// The package's paths on this machine, sorted, with its install folder itself when that is no
// standard folder (a package installed into a folder of its own).
std::expected<PayloadPtr, Error> absolutePayload(const Places& places, const Receipt& r)
{
    auto base = installBase(places, r);
    if (!base) {
        return std::unexpected(base.error());
    }
    return readBomPayload(r.bomPath, *base == "/" ? "/" : *base + "/",
                          !places.isStandardFolder(*base));
}

// Receipts read at once on a drop's first look; each is a few small reads.
size_t readerThreads()
{
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
}

// Receipts handed to the readers at a time: the cap on receipts is kept in name order.
constexpr size_t kReadBatch = 256;

// Each folder above `path`, then the path itself, up to (not including) `root`.
template <typename F>
void eachAncestorOrSelf(const std::string& path, const std::string& root, F&& f)
{
    std::string p = path;
    while (p.size() > root.size() && p != "/") {
        f(p);
        p = parentDir(p);
    }
}

}  // namespace

const std::vector<ReceiptsIndex::Package>& ReceiptsIndex::packages()
{
    if (!built_) {
        built_ = true;
        build();
    }
    return packages_;
}

void ReceiptsIndex::build()
{
    // Standard folders lie at most six elements below the root, or the home's Library.
    topElements_ = 7;
    const std::string& home = places_.home;
    const std::string& root = places_.root;
    if (root == "/" || (home.starts_with(root) && home.size() > root.size() &&
                        home[root.size()] == '/')) {
        const std::string_view rest = std::string_view(home).substr(root == "/" ? 0 : root.size());
        topElements_ += static_cast<size_t>(std::count(rest.begin(), rest.end(), '/'));
    }
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const char* rel : {"var/db/receipts", "private/var/db/receipts"}) {
        const std::string dir = places_.onRoot(rel);
        const auto st = sysfs::stat(dir);
        if (!st || !S_ISDIR(st->st_mode)) {
            continue;
        }
        const std::pair<dev_t, ino_t> id{st->st_dev, st->st_ino};
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
            continue;
        }
        seen.push_back(id);
        addReceiptsIn(dir);
    }
    std::sort(tops_.begin(), tops_.end());
}

void ReceiptsIndex::addReceiptsIn(const std::string& dir)
{
    std::vector<std::string> names = listNames(dir);
    std::sort(names.begin(), names.end());
    std::erase_if(names, [](const std::string& n) { return !n.ends_with(".plist") || !isPlainElement(n); });
    const std::string context = cacheContext();
    const auto readOne = [&](const std::string& plistPath) -> std::optional<Package> {
        if (cache_ != nullptr) {
            return cache_->package(plistPath, context, [&](ReceiptSources& sources) {
                return readPackage(plistPath, &sources);
            });
        }
        return readPackage(plistPath, nullptr);
    };
    // Read a batch at a time on a few threads, each receipt into its own slot, and taken in
    // name order, so that what the index holds is as one thread would have made it.
    std::vector<std::optional<Package>> read(std::min(kReadBatch, names.size()));
    for (size_t from = 0; from < names.size(); from += kReadBatch) {
        if (packages_.size() >= kMaxReceipts) {
            return;
        }
        const size_t n = std::min(kReadBatch, names.size() - from);
        std::atomic<size_t> next{0};
        const auto work = [&] {
            for (size_t k; (k = next.fetch_add(1)) < n;) {
                read[k] = readOne(joinPath(dir, names[from + k]));
            }
        };
        std::vector<std::jthread> helpers;
        // Asked once: the processor count is read from the system each time.
        const size_t threads = std::min(readerThreads(), n);
        for (size_t t = 1; t < threads; ++t) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // no thread to be had: this one reads the rest
            }
        }
        work();
        helpers.clear();  // joined
        for (size_t k = 0; k < n; ++k) {
            if (packages_.size() >= kMaxReceipts) {
                return;
            }
            std::optional<Package>& pkg = read[k];
            if (!pkg) {
                continue;
            }
            const auto index = static_cast<uint32_t>(packages_.size());
            for (const std::string& t : pkg->tops) {
                tops_.emplace_back(t, index);
            }
            packages_.push_back(std::move(*pkg));
            pkg.reset();
        }
    }
}

std::optional<ReceiptsIndex::Package> ReceiptsIndex::readPackage(const std::string& plistPath,
                                                                 ReceiptSources* sources) const
{
    // Each file is stamped before it is read, and only for a cache to check later.
    const auto stamp = [&](const std::string& path) {
        if (sources != nullptr) {
            sources->emplace_back(path, FileStamp::of(path));
        }
    };
    stamp(plistPath);
    auto receipt = readReceipt(plistPath);
    if (!receipt) {
        return std::nullopt;
    }
    auto base = installBase(places_, *receipt);
    if (!base) {
        return std::nullopt;
    }
    stamp(receipt->bomPath);
    // Only the top of the payload: down through the standard folders (and the folders above
    // the home, should one lie under the root) to their children, never below those.
    const bool fold = places_.homeIgnoresCase;
    const std::string home = fold ? toLowerSimple(places_.home) : places_.home;
    auto bom = readBomTop(receipt->bomPath, [&](std::string_view rel) {
        if (static_cast<size_t>(std::count(rel.begin(), rel.end(), '/')) + 1 >= topElements_) {
            return false;
        }
        const std::string path = inBase(*base, std::string(rel));
        if (places_.isStandardFolder(path)) {
            return true;
        }
        const std::string above = (fold ? toLowerSimple(path) : path) + "/";
        return home.starts_with(above);
    });
    if (!bom) {
        return std::nullopt;
    }
    Package pkg{std::move(*receipt), {}};
    if (!places_.isStandardFolder(*base)) {
        pkg.tops.push_back(*base);
    } else {
        for (const BomPath& p : *bom) {
            const std::string path = inBase(*base, p.path);
            const std::string_view parent =
                std::string_view(path).substr(0, std::max<size_t>(path.rfind('/'), 1));
            if (places_.isStandardFolder(parent) && !places_.isStandardFolder(path)) {
                pkg.tops.push_back(path);
            }
        }
    }
    return pkg;
}

std::string ReceiptsIndex::cacheContext() const
{
    return places_.root + '\n' + places_.home + '\n' + (places_.rootIgnoresCase ? "i" : "s") +
           (places_.homeIgnoresCase ? "i" : "s") + std::to_string(topElements_);
}

std::vector<uint32_t> ReceiptsIndex::holding(const std::vector<std::string>& paths)
{
    packages();
    std::vector<uint32_t> out;
    for (const std::string& path : paths) {
        eachAncestorOrSelf(path, places_.root, [&](const std::string& a) {
            const auto less = [](const auto& x, const auto& y) { return x.first < y.first; };
            const auto [first, last] =
                std::equal_range(tops_.begin(), tops_.end(), std::pair(a, uint32_t{0}), less);
            for (auto it = first; it != last; ++it) {
                out.push_back(it->second);
            }
        });
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<uint32_t> ReceiptsIndex::meeting(const std::vector<std::string>& tops)
{
    std::vector<uint32_t> out = holding(tops);
    for (const std::string& t : tops) {
        const std::string prefix = t + "/";
        for (auto it = std::lower_bound(tops_.begin(), tops_.end(), std::pair(prefix, uint32_t{0}));
             it != tops_.end() && it->first.starts_with(prefix); ++it) {
            out.push_back(it->second);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::expected<PayloadPtr, Error> ReceiptsIndex::payload(uint32_t i) const
{
    const Receipt& r = packages_.at(i).receipt;
    if (cache_ == nullptr) {
        // Without a cache, the drop's own: a payload asked for again in it is not read again.
        if (const auto it = payloads_.find(i); it != payloads_.end()) {
            return it->second;
        }
        auto p = absolutePayload(places_, r);
        if (p && *p && (*p)->bytes() <= kMaxKeptPayloadBytes) {
            if (payloadBytes_ + (*p)->bytes() > kMaxKeptPayloadBytes) {
                payloads_.clear();
                payloadBytes_ = 0;
            }
            payloadBytes_ += (*p)->bytes();
            payloads_.emplace(i, *p);
        }
        return p;
    }
    // The payload depends on the bill of materials and, of the receipt, on its prefix alone.
    return cache_->payload(r.bomPath, cacheContext() + '\n' + r.prefix,
                           [&](ReceiptSources& sources) {
                               sources.emplace_back(r.bomPath, FileStamp::of(r.bomPath));
                               return absolutePayload(places_, r);
                           });
}

}  // namespace velkin
