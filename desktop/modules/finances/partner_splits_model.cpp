/*
 * Carries out the edits on one share's splits and keeps a snapshot of what the editor shows. An
 * edit changes the share's objects, then goes through save(), which emits splitsChanged(), and
 * last through reload(), which takes a new snapshot and emits changed(). A listener to
 * splitsChanged() that reads state() therefore still sees the snapshot from before the edit. Row
 * numbers count into splits(), which reads the share at each call and not the snapshot.
 */
#include "desktop/modules/finances/partner_splits_model.h"

#include "common/model/entities/entity_classes.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/screen_save.h"
#include "platform/foundation/clock.h"
#include "platform/store/managed_object_context.h"

namespace {
platform::Date now() { return platform::Clock::current().now(); }
bool alive(const std::shared_ptr<TVKPartnerSplit>& split) { return split && split->context() && !split->isDeleted(); }
}  // namespace

TVKPartnerSplitsModel::TVKPartnerSplitsModel(ManagedObjectContextPtr context, std::shared_ptr<Alerts> alerts, QObject* parent)
    : QObject(parent), m_context(std::move(context)), m_alerts(alerts ? std::move(alerts) : std::make_shared<Alerts>()) {}

TVKPartnerSplitsModel::~TVKPartnerSplitsModel() = default;

void TVKPartnerSplitsModel::setAlertAnchor(QWidget* anchor) { m_anchor = anchor; }

void TVKPartnerSplitsModel::setShare(const std::shared_ptr<TVKPartnerShare>& share) {
    m_share = share;
    reload();
}

void TVKPartnerSplitsModel::setSegment(int segment) {
    m_segment = segment == 0 ? 0 : 1;
    reload();
}

void TVKPartnerSplitsModel::reload() {
    m_state = partner_splits::splitsOfShare(m_share, m_segment, now());
    emit changed();
}

QList<std::shared_ptr<TVKPartnerSplit>> TVKPartnerSplitsModel::splits() const {
    if (!m_state.hasShare) return {};
    return partner_shares::splitsOfType(m_share, m_segment);
}

bool TVKPartnerSplitsModel::setSimpleSplitValue(const QString& text) {
    const auto value = partner_shares::parseSplitValue(text);
    const bool applied = m_state.hasShare && value && partner_shares::setSimpleSplitValue(m_share, *value);
    if (applied) save();
    // Runs after a refused text too, so that changed() lets the field show the held value again.
    reload();
    return applied;
}

int TVKPartnerSplitsModel::addSplit() {
    if (!m_state.hasShare) return -1;
    // Counted before the insert: with two splits in rows 0 and 1, the new one gets row 2.
    const int count = int(splits().size());
    const auto split = partner_shares::addSplit(m_share, m_segment, now(), m_context);
    if (!split) return -1;
    save();
    // Has to come before reload(), which copies the split's objectId() into the state's lines.
    tvk_obtainPermanentIdsForObjects(m_context, {split});
    reload();
    // The new split is the newest: its row follows the former ones.
    return count;
}

bool TVKPartnerSplitsModel::deleteSplit(int row) {
    const auto list = splits();
    if (row < 0 || row >= list.size()) return false;
    platform::Error error;
    if (!tvk_delete(list[row], &error)) {
        m_alerts->presentError(m_anchor, error);
        return false;
    }
    save();
    reload();
    return true;
}

bool TVKPartnerSplitsModel::setSplitValue(int row, const QString& text) {
    const auto list = splits();
    if (row < 0 || row >= list.size()) return false;
    const auto value = partner_shares::parseSplitValue(text);
    if (value) {
        list[row]->setCalculationValue(*value);
        save();
    }
    reload();
    // Tells only whether the text was a number; a save refused by the store does not show here.
    return bool(value);
}

partner_shares::MonthLimits TVKPartnerSplitsModel::monthLimits(int row) const {
    return partner_shares::monthLimits(splits(), row, TVKProduct::firstSaleDateForAnyProductIncludingIadsWithContext(m_context),
                                       now());
}

void TVKPartnerSplitsModel::moveSplitToMonth(const std::shared_ptr<TVKPartnerSplit>& split, const platform::Date& month) {
    // The caller holds the split itself, not a row, so it may have been deleted or lost its
    // context since.
    if (!alive(split)) return;
    partner_shares::moveSplitToMonth(split, month);
    save();
    reload();
}

void TVKPartnerSplitsModel::save() {
    // The callback may find the model gone, hence the QPointer instead of a plain this.
    QPointer<TVKPartnerSplitsModel> self(this);
    screens::saveOrReport(m_context, m_alerts, m_anchor, [self] {
        // The store's values come back with the tab's reload.
        if (self) emit self->splitsChanged();
    });
    emit splitsChanged();
}
