// Feeds arbitrary bytes to the property-list decoder. Besides crashes, hangs and sanitizer
// reports, it checks the promises of the result: every key and string that comes out is valid
// UTF-8, `strings` holds exactly the root's string members, dictionary keys come in ascending
// order, and the whole document can be walked (each shared value once) within the value limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/plist/plist.h"
#include "core/utf8.h"

namespace {

void check(bool ok)
{
    if (!ok) {
        std::abort();
    }
}

void walk(const velkin::PlistValue& root)
{
    std::unordered_set<uint32_t> seen;
    std::vector<velkin::PlistValue> todo = {root};
    while (!todo.empty()) {
        const velkin::PlistValue v = todo.back();
        todo.pop_back();
        if (!seen.insert(v.node()).second) {
            continue;
        }
        check(seen.size() <= velkin::kMaxPlistValues);
        switch (v.type()) {
            case velkin::PlistType::String:
                check(velkin::isValidUtf8(*v.string()));
                break;
            case velkin::PlistType::Array:
                for (size_t i = 0; i < v.size(); ++i) {
                    todo.push_back(v.at(i));
                }
                break;
            case velkin::PlistType::Dict:
                for (size_t i = 0; i < v.size(); ++i) {
                    check(velkin::isValidUtf8(v.keyAt(i)));
                    check(i == 0 || v.keyAt(i - 1) < v.keyAt(i));
                    check(v.get(v.keyAt(i)).node() == v.valueAt(i).node());
                    todo.push_back(v.valueAt(i));
                }
                break;
            case velkin::PlistType::Other:
                break;
            case velkin::PlistType::Missing:
                std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto result = velkin::decodePlist(std::as_bytes(std::span(data, size)));
    if (!result) {
        check(!result.error().message().empty());
        return 0;
    }
    check(result->root.isDict());
    size_t strings = 0;
    for (size_t i = 0; i < result->root.size(); ++i) {
        if (const auto s = result->root.valueAt(i).string()) {
            const auto it = result->strings.find(std::string(result->root.keyAt(i)));
            check(it != result->strings.end() && it->second == *s);
            ++strings;
        }
    }
    check(strings == result->strings.size());
    walk(result->root);
    return 0;
}
