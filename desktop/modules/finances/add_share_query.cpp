/*
 * Turns a partner's candidate products into a flat list of rows in product order, and narrows such
 * a list by name; both functions build new lists and leave their input as it was.
 */
#include "desktop/modules/finances/add_share_query.h"

#include "common/model/entities/entity_classes.h"

#include <algorithm>

namespace add_share {

QList<Row> rowsForCandidates(const QList<std::shared_ptr<TVKProduct>>& candidates) {
    QList<Row> rows;
    QList<std::shared_ptr<TVKProduct>> headed;
    for (const auto& product : candidates) {
        if (!product) continue;
        rows << Row{product, product->nameToDisplay(), product->isInAppPurchase(), false, false};
        const auto parent = product->parent();
        // However many of an app's in-app purchases are candidates, the app gets one heading; it
        // gets none when it is a candidate itself, since it then has its own row.
        if (parent && !candidates.contains(parent) && !headed.contains(parent)) {
            headed << parent;
            rows << Row{parent, parent->nameToDisplay(), parent->isInAppPurchase(), true, false};
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.product->compare(b.product) < 0; });
    return rows;
}

QList<Row> rowsMatching(const QList<Row>& rows, const QString& text) {
    if (text.isEmpty()) return rows;
    QList<Row> shown;
    for (const Row& row : rows)
        if (row.name.contains(text, Qt::CaseInsensitive)) shown << row;
    return shown;
}

}  // namespace add_share
