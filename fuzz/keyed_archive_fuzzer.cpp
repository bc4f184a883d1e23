// Feeds arbitrary bytes to the background task manager's store reader and to a walk of every
// reference of a keyed archive. Besides crashes, hangs and sanitizer reports, it checks what the
// reader promises: at most kMaxBackgroundItems records, every refusal saying why, and paths of
// file URLs that are clean and absolute.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/fs/paths.h"
#include "core/plist/keyed_archive.h"
#include "core/system/background_items.h"

namespace {

void check(bool ok)
{
    if (!ok) {
        std::abort();
    }
}

// Every object reachable from $top, each once, through every accessor of the view.
void walk(const velkin::KeyedArchive& archive, const velkin::PlistDict& doc)
{
    std::vector<velkin::ArchivedObject> todo;
    const velkin::PlistValue top = doc.root.get("$top");
    for (size_t i = 0; i < top.size(); ++i) {
        todo.push_back(archive.top(top.keyAt(i)));
    }
    std::unordered_set<uint32_t> seen;
    while (!todo.empty()) {
        const velkin::ArchivedObject o = todo.back();
        todo.pop_back();
        if (o.isNull() || !seen.insert(o.raw().node()).second) {
            continue;
        }
        (void)o.className();
        (void)o.string();
        (void)o.integer();
        (void)o.url();
        for (const auto& item : o.items()) {
            todo.push_back(item);
        }
        for (const auto& [k, v] : o.entries()) {
            todo.push_back(k);
            todo.push_back(v);
        }
        for (size_t i = 0; i < o.raw().size(); ++i) {
            todo.push_back(o.get(o.raw().keyAt(i)));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto bytes = std::as_bytes(std::span(data, size));
    const auto items = velkin::parseBackgroundItems(bytes);
    if (!items) {
        check(!items.error().message().empty());
    } else {
        check(items->size() <= velkin::kMaxBackgroundItems);
        for (const velkin::BackgroundItem& i : *items) {
            check(!i.path.starts_with('/') || velkin::cleanPath(i.path) == i.path);
        }
    }
    const auto doc = velkin::decodePlist(bytes);
    if (doc) {
        if (const auto archive = velkin::KeyedArchive::open(*doc)) {
            walk(*archive, *doc);
        }
    }
    return 0;
}
