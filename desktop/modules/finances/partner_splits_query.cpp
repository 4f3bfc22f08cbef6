/*
 * Copies a share's splits into plain values, so that the editor's state holds ids and texts
 * instead of store objects.
 */
#include "desktop/modules/finances/partner_splits_query.h"

#include "common/model/entities/entity_classes.h"
#include "desktop/modules/finances/partner_shares.h"

namespace partner_splits {

Splits splitsOfShare(const std::shared_ptr<TVKPartnerShare>& share, int type, const platform::Date& now) {
    Splits splits;
    // The untouched defaults are the answer for no share: hasShare false, simple true and no
    // lines.
    if (!share || !share->context() || share->isDeleted()) return splits;
    splits.hasShare = true;
    splits.simple = share->isSimpleSplit();
    splits.simpleValue = partner_shares::simpleSplitValue(share, now);
    for (const auto& split : partner_shares::splitsOfType(share, type)) {
        const auto value = split->calculationValue();
        splits.lines << SplitLine{split->objectId(), partner_shares::monthLabel(split->startDate()),
                                  value ? value->toString() : QString()};
    }
    return splits;
}

}  // namespace partner_splits
