/*
 * Finds folders named after the app's product, either inside a vendor's folder or directly in four
 * folders of the user's and the system Library. findVendorFolders derives pairs of vendor and
 * product from the app's names, looks the vendor up by key and leaves the inside to
 * judgeVendorFolder, which lists the whole vendor folder or single items in it. findProductFolders
 * takes only the full name of several words. Both pass over entries that a sibling owns and have
 * the remaining matches judged.
 */
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/scan/rules/rules.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// The product `key` names, alone or followed by a version; null for none.
const std::string* productMatches(const std::string& key, const std::vector<std::string>& products)
{
    // The first product that fits wins, in the order of the list. The pointer leads into
    // `products` and lasts no longer than it.
    for (const std::string& p : products) {
        if (key.starts_with(p) &&
            (key.size() == p.size() || isVersionSuffix(std::string_view(key).substr(p.size())))) {
            return &p;
        }
    }
    return nullptr;
}

// Sorts the entries of one vendor folder into the app's and others'. The folder itself is listed
// only if nothing in it counts as others' and each claim is still selected; otherwise the app's
// entries are listed one by one.
void judgeVendorFolder(RuleContext& ctx, const std::string& dir, const std::string& vendorName,
                       const std::vector<std::string>& products, FindKind kind, FindScope scope)
{
    const std::string vendorDir = joinPath(dir, vendorName);
    // lstat does not follow links, so a vendor name that is a link to elsewhere is left alone.
    const auto st = sysfs::lstat(vendorDir);
    if (!st || !S_ISDIR(st->st_mode) || ctx.stopped()) {
        return;
    }
    const Listing& inner = ctx.listing(vendorDir);
    std::vector<std::pair<uint32_t, Claim>> mine;
    bool others = false;
    for (uint32_t j = 0; j < inner.names.size(); ++j) {
        const std::string& key = inner.keys[j];
        // Finder's own file must not count as another's item, or it would keep a vendor folder
        // from being listed whole.
        if (key == ".ds_store") {
            continue;
        }
        const std::string* product = productMatches(key, products);
        // For the key "editor2024.3" and the product "editor" the version is "2024.3"; an exact
        // match gives an empty one.
        Claim c{.tier = Claim::ByName,
                .length = key.size(),
                .selected = true,
                .reason = "product folder in vendor folder " + vendorName,
                .version = product ? key.substr(product->size()) : std::string()};
        // An entry refused for whichever reason counts as others', so the vendor folder around it
        // stays.
        if (!product || ctx.judge.siblingOwns(key) || !ctx.judge.judge(key, c)) {
            others = true;
            continue;
        }
        mine.emplace_back(j, std::move(c));
    }
    if (mine.empty()) {
        return;
    }
    const bool allTicked =
        std::all_of(mine.begin(), mine.end(), [](const auto& m) { return m.second.selected; });
    // With only "Editor" in it, the folder "Acme" is listed itself; with another app's "Player"
    // beside it, only Acme/Editor is.
    if (!others && allTicked) {
        ctx.list(dir, vendorName, kind, scope,
                 Claim{.tier = Claim::ByName,
                       .selected = true,
                       .reason = "vendor folder holding only the app's items"});
        return;
    }
    for (const auto& [j, c] : mine) {
        ctx.list(vendorDir, inner.names[j], kind, scope, c);
    }
}

}  // namespace

// <Vendor>/<Product>[version] in Application Support, Caches, Logs and Preferences: the
// vendor the identifier's vendor word or a word of the name, the product the name without
// that word and without blanks (Google/Chrome, JetBrains/IntelliJIdea2024.3).
void findVendorFolders(RuleContext& ctx)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> forms;
    const auto addForm = [&](const std::string& vendor, const std::string& product) {
        if (vendor.empty() || isGenericIdentityValue(vendor, false) || product.size() < 3 ||
            isGenericIdentityValue(product, false)) {
            return;
        }
        // Products of one vendor are gathered in one form, so that a vendor folder is judged
        // against all of them together and a second product is not taken for another app's item.
        for (auto& [v, products] : forms) {
            if (v == vendor) {
                if (std::find(products.begin(), products.end(), product) == products.end()) {
                    products.push_back(product);
                }
                return;
            }
        }
        forms.emplace_back(vendor, std::vector<std::string>{product});
    };
    for (const std::string_view name :
         {std::string_view(ctx.id.meta.Name), std::string_view(ctx.id.base)}) {
        std::vector<std::string> words;
        for (const std::string_view w : splitFields(name)) {
            words.push_back(nameKey(w));
        }
        // Each word is tried as the vendor, as is the identifier's vendor word, which may be
        // missing from the name.
        std::vector<std::string> vendors = words;
        vendors.push_back(ctx.vendorWord);
        for (const std::string& v : vendors) {
            std::string product;
            for (const std::string& w : words) {
                // For "Acme Editor", "acme" leaves "editor" and "editor" leaves "acme". A vendor
                // not among the words leaves the whole name, "acmeeditor". A one-word name equal
                // to the vendor leaves nothing, which addForm refuses.
                if (w != v) {
                    product += w;
                }
            }
            addForm(v, product);
        }
    }
    if (forms.empty()) {
        return;
    }
    for (const auto& [lib, scope] :
         {std::pair{ctx.userLib, FindScope::User}, std::pair{ctx.sysLib, FindScope::System}}) {
        for (const char* folder : {"Application Support", "Caches", "Logs", "Preferences"}) {
            const std::string dir = joinPath(lib, folder);
            const Listing& l = ctx.listing(dir);
            for (const auto& [vendor, products] : forms) {
                for (const uint32_t i : l.find(vendor)) {
                    judgeVendorFolder(ctx, dir, l.names[i], products, kindOf(folder), scope);
                }
            }
        }
    }
}

// Product folders straight in Application Support, Caches, Logs and Preferences, as
// JetBrains' IDEs up to 2019.3 and others kept them (IntelliJIdea2019.3, PyCharmCE2019.1):
// the whole name without blanks, optionally followed by a version. No vendor folder vouches
// for a shorter product, so none is taken; a name of one word is the name rule's already.
void findProductFolders(RuleContext& ctx)
{
    std::vector<std::string> products;
    for (const std::string_view name :
         {std::string_view(ctx.id.meta.Name), std::string_view(ctx.id.base)}) {
        const auto words = splitFields(name);
        if (words.size() < 2) {
            continue;
        }
        std::string product;
        bool telling = false;  // a word that is neither short nor anyone's ("App 2")
        for (const std::string_view w : words) {
            product += nameKey(w);
            telling = telling || !isGenericIdentityValue(nameKey(w), false);
        }
        // Name and base can give the same product, which would then be looked up twice.
        if (telling && std::find(products.begin(), products.end(), product) == products.end()) {
            products.push_back(std::move(product));
        }
    }
    for (const auto& [lib, scope] :
         {std::pair{ctx.userLib, FindScope::User}, std::pair{ctx.sysLib, FindScope::System}}) {
        for (const char* folder : {"Application Support", "Caches", "Logs", "Preferences"}) {
            const std::string dir = joinPath(lib, folder);
            const Listing& l = ctx.listing(dir);
            for (const std::string& product : products) {
                for (const uint32_t i : l.withPrefix(product)) {
                    const std::string& key = l.keys[i];
                    // For "acmeeditor", "acmeeditor2019.1" goes on and "acmeeditorhelper" does
                    // not, as its rest is no version. An exact match skips the suffix test.
                    if ((key.size() > product.size() &&
                         !isVersionSuffix(std::string_view(key).substr(product.size()))) ||
                        ctx.judge.siblingOwns(key) || ctx.judge.isVendorFolder(key)) {
                        continue;
                    }
                    // Judged by the product's name: another app of that name shares it,
                    // whatever version the folder carries.
                    ctx.consider(dir, l.names[i], product, kindOf(folder), scope,
                                 Claim{.tier = Claim::ByName,
                                       .length = product.size(),
                                       .selected = true,
                                       .reason = "product folder named after the app",
                                       .version = key.substr(product.size())});
                }
            }
        }
    }
}

}  // namespace velkin
