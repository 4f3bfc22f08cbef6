#pragma once
// What the split editor shows for a share, without a window: whether the share takes
// the simple editor and its one value, and the dated splits of one type with their
// start months and values. Runs on the queue of the share's context.
#include "platform/foundation/date.h"
#include "platform/store/object_id.h"

#include <QList>
#include <QString>
#include <memory>

class TVKPartnerShare;

namespace partner_splits {

struct SplitLine {
    platform::store::ObjectId split;
    QString month;  // the start month's label
    QString value;  // the fraction as plain decimal text; empty when unset
};

struct Splits {
    bool hasShare = false;
    // No share, or one whose sales and ad splits are one each and alike.
    bool simple = true;
    QString simpleValue;
    // The splits of the asked type (0 sales, 1 ads), oldest first.
    QList<SplitLine> lines;
};

// A share deleted or taken back by a refused save counts as none.
Splits splitsOfShare(const std::shared_ptr<TVKPartnerShare>& share, int type, const platform::Date& now);

}  // namespace partner_splits
