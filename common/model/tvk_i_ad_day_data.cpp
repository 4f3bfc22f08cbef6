/*
 * Fetches the ad figures of a product for a date range through the context the product itself
 * belongs to.
 */
#include "common/model/tvk_i_ad_day_data.h"

#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_product.h"

#include <QDebug>

QList<std::shared_ptr<TVKIAdDayData>> TVKIAdDayData::dayDataForProduct(const std::shared_ptr<TVKProduct>& product,
                                                                       const platform::Date& startDate,
                                                                       const platform::Date& endDate) {
    // A missing bound would read as "date >= nil", which matches nothing anyway.
    if (!product || !product->context() || startDate.isNull() || endDate.isNull()) return {};
    platform::Error error;
    // The arguments fill the placeholders in order: product, start, end. Equal bounds match just
    // the rows of that instant, and a start after the end matches none.
    const auto found = tvk_findInContext<TVKIAdDayData>(
        product->context()->shared_from_this(), QStringLiteral("product == %@ AND date >= %@ AND date <= %@"),
        {platform::objectVariant(product), QVariant::fromValue(startDate), QVariant::fromValue(endDate)}, &error);
    // Callers get the same empty list as for a range without data; the log alone tells the two
    // apart.
    if (!found) {
        qWarning().noquote() << "Error fetching the ad days of a product:" << error.debugString();
        return {};
    }
    return *found;
}
