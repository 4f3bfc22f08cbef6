#pragma once
// The split editor's state: the selected share, the split type shown (0 sales, 1 ads),
// what the query answers for them, and the changes the editor makes to the share's
// splits. Every change is saved through screens::saveOrReport; splitsChanged() tells
// the tab to refresh its sums, again after a refusal, so that the tab loads what the
// store holds. Main thread; no widget of its own (the anchor only places the alerts).
#include "common/model/managed_object_extensions.h"
#include "desktop/modules/finances/partner_shares.h"
#include "desktop/modules/finances/partner_splits_query.h"

#include <QObject>
#include <QPointer>
#include <memory>

class Alerts;
class QWidget;
class TVKPartnerShare;
class TVKPartnerSplit;

class TVKPartnerSplitsModel : public QObject {
    Q_OBJECT
public:
    // Refused changes are shown through the alerts (the application's; a default when null).
    explicit TVKPartnerSplitsModel(ManagedObjectContextPtr context, std::shared_ptr<Alerts> alerts = nullptr,
                                   QObject* parent = nullptr);
    ~TVKPartnerSplitsModel() override;

    // Where alerts of refused changes appear.
    void setAlertAnchor(QWidget* anchor);

    void setShare(const std::shared_ptr<TVKPartnerShare>& share);
    const std::shared_ptr<TVKPartnerShare>& share() const { return m_share; }
    int segment() const { return m_segment; }
    void setSegment(int segment);
    // The query's answer for the share and segment, as of the last change.
    const partner_splits::Splits& state() const { return m_state; }
    void reload();
    QList<std::shared_ptr<TVKPartnerSplit>> splits() const;

    // Both splits of a simple share take the value; a text that is not a number changes
    // nothing. False when nothing changed.
    bool setSimpleSplitValue(const QString& text);
    // A new split of the shown type; its row, or -1 when none was made.
    int addSplit();
    bool deleteSplit(int row);
    // The row's split takes the value; refused like the simple value.
    bool setSplitValue(int row, const QString& text);
    // The months the row's split may start in.
    partner_shares::MonthLimits monthLimits(int row) const;
    // A split that is gone by now is left alone.
    void moveSplitToMonth(const std::shared_ptr<TVKPartnerSplit>& split, const platform::Date& month);

signals:
    // The state was read again.
    void changed();
    // A change was made, or refused by the store.
    void splitsChanged();

private:
    void save();

    ManagedObjectContextPtr m_context;
    std::shared_ptr<Alerts> m_alerts;
    QPointer<QWidget> m_anchor;
    std::shared_ptr<TVKPartnerShare> m_share;
    int m_segment = 0;
    partner_splits::Splits m_state;
};
