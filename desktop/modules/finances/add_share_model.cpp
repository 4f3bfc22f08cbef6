/*
 * Keeps the candidate rows, search text and ticks until addShare or cancel, which clear the rows
 * and search before reporting through the callback.
 */
#include "desktop/modules/finances/add_share_model.h"

TVKAddPartnerShareModel::TVKAddPartnerShareModel(QObject* parent) : QObject(parent) {}

void TVKAddPartnerShareModel::setProductList(const QList<std::shared_ptr<TVKProduct>>& candidates) {
    m_rows = add_share::rowsForCandidates(candidates);
    emit changed();
}

void TVKAddPartnerShareModel::setSearchText(const QString& text) {
    m_search = text.trimmed();
    emit changed();
}

void TVKAddPartnerShareModel::setChecked(int shownIndex, bool checked) {
    const QList<Row> shown = shownRows();
    if (shownIndex < 0 || shownIndex >= shown.size()) return;
    if (shown[shownIndex].heading) return;
    // shownRows() returns copies, so the tick is written to the stored row with the same product.
    for (Row& row : m_rows)
        if (!row.heading && row.product == shown[shownIndex].product) row.checked = checked;
}

void TVKAddPartnerShareModel::addShare() {
    QList<std::shared_ptr<TVKProduct>> chosen;
    for (const Row& row : shownRows())
        if (row.checked && !row.heading) chosen << row.product;
    // The choice is collected before reset() empties the rows, and the callback runs last, so it
    // can already load a new product list.
    const Callback callback = m_callback;
    reset();
    if (callback) callback(chosen);
}

void TVKAddPartnerShareModel::cancel() {
    const Callback callback = m_callback;
    reset();
    if (callback) callback(std::nullopt);
}

void TVKAddPartnerShareModel::reset() {
    m_rows.clear();
    m_search.clear();
    emit changed();
}
