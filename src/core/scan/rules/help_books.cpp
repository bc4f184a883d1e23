/*
 * Finds cached help data by the app's help book. It first gathers the book keys the app may claim,
 * then the folders to search, and last matches each folder's entries against those keys. Hits go
 * to ctx.consider under the book's key, as ReportName claims, so a name shared with another
 * installed app can be turned down.
 */
#include <string>
#include <vector>

#include "core/fs/paths.h"
#include "core/scan/rules/rules.h"
#include "core/unicode.h"

namespace velkin {

// Help Viewer's caches of the app's help book, named by CFBundleHelpBookName (or the book's
// folder) and, after a "*", the book's version.
void findHelpBooks(RuleContext& ctx)
{
    if (!ctx.opts.IncludeCaches) {
        return;
    }
    std::vector<std::string> books;
    if (isPlainElement(ctx.id.helpBookName) &&
        !isGenericIdentityValue(ctx.id.helpBookName, false)) {
        books.push_back(nameKey(ctx.id.helpBookName));
    }
    // A folder name alone ("Help", "English.help") says little: only one that carries the
    // app's name.
    if (isPlainElement(ctx.id.helpBookFolder) &&
        !isGenericIdentityValue(ctx.id.helpBookFolder, false)) {
        const std::string k = nameKey(ctx.id.helpBookFolder);
        for (const std::string_view n :
             {std::string_view(ctx.id.meta.Name), std::string_view(ctx.id.base)}) {
            std::string nk = nameKey(trimSpace(n));
            // Folders often drop the blanks: "Foo Bar" matches "foobar.help" only through
            // "foobar".
            std::string spaceless = nk;
            std::erase(spaceless, ' ');
            // A name under three characters would turn up inside unrelated folder names.
            if (nk.size() >= 3 &&
                (k.find(nk) != std::string::npos || k.find(spaceless) != std::string::npos)) {
                books.push_back(k);
                // Either name is enough; the folder's key is added once.
                break;
            }
        }
    }
    if (books.empty()) {
        return;
    }
    const std::string helpd = joinPath(ctx.userLib, "Caches/com.apple.helpd");
    std::vector<std::string> dirs = {joinPath(helpd, "Generated")};
    const std::string other = joinPath(helpd, "SDMHelpData/Other");
    // Each language has its own index folder, as in Other/en/HelpSDMIndexFile.
    for (const std::string& lang : ctx.listing(other).names) {
        if (isPlainElement(lang)) {
            dirs.push_back(joinPath(other, lang, "HelpSDMIndexFile"));
        }
    }
    for (const std::string& dir : dirs) {
        const Listing& l = ctx.listing(dir);
        for (const uint32_t i : l.withPrefixes(books)) {
            if (ctx.stopped()) {
                return;
            }
            const std::string& key = l.keys[i];
            for (const std::string& book : books) {
                // A prefix alone is not enough: "foo.help" takes "foo.help" and "foo.help*1.2",
                // but not "foo.help2".
                if (key == book || (key.size() > book.size() && key.starts_with(book) &&
                                    key[book.size()] == '*')) {
                    Claim c{.tier = Claim::ByIdentifier,
                            .length = book.size(),
                            .selected = true,
                            .reason = "help book cache of the app"};
                    // The key passed is the book's, without the version, since that is what other
                    // apps' names are compared with.
                    ctx.consider(dir, l.names[i], book, FindKind::Cache, FindScope::User,
                                 std::move(c), ClaimBasis::ReportName);
                    // An entry that fits both the book's name and its folder is considered once.
                    break;
                }
            }
        }
    }
}

}  // namespace velkin
