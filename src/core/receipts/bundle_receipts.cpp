/*
 * Finds which known packages a bundle mentions in its own files. The ids of the index's packages
 * go into a map first; text from Info.plist, then from chosen files of two folders, is cut into
 * words, and each word is looked up in that map. Property lists are decoded and give their
 * strings, other files are scanned as raw text. Both routes end in the same lambda and one result
 * list, so a package is reported once, with the first file that names it. A file that can't be
 * read or decoded is passed over.
 */
#include "core/receipts/bundle_receipts.h"

#include <sys/stat.h>

#include <algorithm>
#include <span>
#include <unordered_map>

#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/plist/plist.h"
#include "core/unicode.h"

namespace velkin {
namespace {

bool identifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// Calls `f` with each run of identifier characters of `text`, its dots at the ends taken off.
template <typename F>
void eachWord(std::string_view text, F&& f)
{
    // "forget com.a.b." gives "forget" and "com.a.b": the full stop that ends a sentence would
    // otherwise make an exact lookup miss. Text ending in other characters leaves an empty last
    // word, which is not passed on.
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !identifierChar(text[i])) {
            ++i;
        }
        size_t end = i;
        while (end < text.size() && identifierChar(text[end])) {
            ++end;
        }
        std::string_view word = text.substr(i, end - i);
        while (!word.empty() && word.back() == '.') {
            word.remove_suffix(1);
        }
        if (!word.empty()) {
            f(word);
        }
        i = end;
    }
}

bool namingFile(std::string_view name)
{
    const std::string lower = toLowerSimple(name);
    for (const std::string_view ext : {".sh", ".command", ".tool", ".txt", ".plist"}) {
        if (lower.ends_with(ext)) {
            return true;
        }
    }
    return lower.find("uninstall") != std::string::npos;
}

}  // namespace

std::vector<std::pair<uint32_t, std::string>> bundleNamedReceipts(ReceiptsIndex& index,
                                                                  const std::string& bundle)
{
    const auto& packages = index.packages();
    std::unordered_map<std::string_view, uint32_t> byId;
    for (uint32_t i = 0; i < packages.size(); ++i) {
        const std::string& id = packages[i].receipt.packageId;
        // Two dots mean three elements: "com.x" has one and is left out, "com.vendor.driver" has
        // two. The keys are views into the index's own strings, so its packages must stay
        // unchanged while the map is in use. For a repeated id, emplace keeps the first position.
        if (std::count(id.begin(), id.end(), '.') >= 2) {
            byId.emplace(id, i);
        }
    }
    std::vector<std::pair<uint32_t, std::string>> out;
    if (byId.empty() || sysfs::hasNul(bundle)) {
        return out;
    }
    const auto look = [&](std::string_view text, const std::string& file) {
        eachWord(text, [&](std::string_view word) {
            const auto it = byId.find(word);
            if (it != byId.end() && std::none_of(out.begin(), out.end(), [&](const auto& e) {
                    return e.first == it->second;
                })) {
                out.emplace_back(it->second, file);
            }
        });
    };

    // A property list is read as its top-level strings and the strings of its top-level arrays.
    const auto lookPlist = [&](const std::string& data, const std::string& file) {
        auto plist = decodePlist(std::as_bytes(std::span(data.data(), data.size())));
        if (!plist) {
            return;
        }
        for (const auto& [key, value] : plist->strings) {
            look(value, file);
        }
        for (size_t k = 0; k < plist->root.size(); ++k) {
            for (const std::string& item : plist->root.valueAt(k).stringItems()) {
                look(item, file);
            }
        }
    };
    const std::string contents = joinPath(bundle, "Contents");
    if (auto data = sysfs::readFile(joinPath(contents, "Info.plist"), kMaxNamingFileBytes)) {
        lookPlist(*data, "Contents/Info.plist");
    }
    size_t read = 0;
    for (const char* folder : {"Resources", "SharedSupport"}) {
        const std::string dir = joinPath(contents, folder);
        std::vector<std::string> names = listNames(dir);
        // Sorted so that neither the file credited nor the files that fit under the cap depend on
        // directory order.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            // The count runs over both folders, so 32 files read in Resources leave none for
            // SharedSupport. Info.plist is not counted.
            if (read >= kMaxNamingFiles) {
                return out;
            }
            if (!isPlainElement(name) || !namingFile(name)) {
                continue;
            }
            const std::string path = joinPath(dir, name);
            // lstat doesn't follow links, so a symbolic link is skipped even where it leads to a
            // regular file.
            const auto st = sysfs::lstat(path);
            if (!st || !S_ISREG(st->st_mode) ||
                static_cast<size_t>(st->st_size) > kMaxNamingFileBytes) {
                continue;
            }
            // Counted before the read, so a file that fails to read uses up a place too.
            ++read;
            auto data = sysfs::readFile(path, kMaxNamingFileBytes);
            if (!data) {
                continue;
            }
            const std::string file = "Contents/" + std::string(folder) + "/" + name;
            // A property list whatever its form; any other file as text.
            if (toLowerSimple(name).ends_with(".plist")) {
                lookPlist(*data, file);
            } else {
                look(*data, file);
            }
        }
    }
    return out;
}

}  // namespace velkin
