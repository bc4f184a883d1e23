/*
 * Builds an item's identity from a journal record, an intent or a fresh look at the disk, and
 * tests it against an entry found later. The test goes from the strongest evidence to the weakest,
 * and a later step is reached only when the earlier ones could not decide.
 */
#include "core/trash/item_identity.h"

#include "core/trash/breadcrumb.h"

namespace velkin {

ItemIdentity ItemIdentity::of(const JournalRecord& record)
{
    return ItemIdentity{.device = record.item.device,
                        .inode = record.item.inode,
                        .bornNs = record.bornNs,
                        .changedNs = record.bornNs ? std::nullopt : record.changedNs,
                        .run = record.run,
                        .originalPath = record.item.originalPath,
                        .crumbLeft = record.crumb};
}

ItemIdentity ItemIdentity::of(const JournalIntent& intent)
{
    return ItemIdentity{.device = intent.item.device,
                        .inode = intent.item.inode,
                        .bornNs = intent.bornNs,
                        .changedNs = std::nullopt,
                        .run = intent.run,
                        .originalPath = intent.item.originalPath};
}

ItemIdentity ItemIdentity::of(const sysfs::Identity& looked)
{
    return ItemIdentity{.device = looked.device, .inode = looked.inode, .bornNs = looked.bornNs};
}

ItemIdentity::Verdict ItemIdentity::matches(const sysfs::At& at, const sysfs::Identity& found,
                                            Place place) const
{
    if (found.device != device || found.inode != inode) {
        return Verdict::Other;
    }
    // Needs a birth time on both sides; with one missing, the weaker evidence below decides.
    if (bornNs && found.bornNs) {
        return *bornNs == *found.bornNs ? Verdict::Same : Verdict::Other;
    }
    if (place == Place::Listed) {
        return Verdict::Same;
    }
    if (!run.empty()) {
        // An unreadable breadcrumb settles nothing yet; its absence is weighed further down.
        if (auto crumb = readBreadcrumb(at)) {
            return crumb->run == run && crumb->originalPath == originalPath ? Verdict::Same
                                                                            : Verdict::Other;
        }
    }
    // Must precede the two checks below: after a move back, a lost breadcrumb or newer change time
    // would wrongly give Other.
    if (place == Place::Back) {
        return Verdict::Unsure;
    }
    if (crumbLeft) {
        return Verdict::Other;
    }
    if (changedNs) {
        return *changedNs == found.changedNs ? Verdict::Same : Verdict::Other;
    }
    return Verdict::Unsure;
}

}  // namespace velkin
