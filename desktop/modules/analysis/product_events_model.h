#pragma once
// The events of the one product the Analysis tab graphs, and the changes made to
// them: adding at the range's start, renaming, retyping and removing. Events show
// only for one regular product at the daily scope.
//
// Additions and removals are made in the root context and saved to the file at once;
// the window context (which merges the root's saves) lists the events, and renames
// and type changes are saved through it (screens::saveOrReport). A refusal is shown
// through the alerts and the list is read again from what the store holds. Main
// thread; no widget of its own (the anchor only places the alerts).

#include "common/model/managed_object_extensions.h"
#include "platform/foundation/date.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class Alerts;
class ProductGroup;
class QWidget;
class TVKEvent;
class TVKProduct;

class ProductEventsModel : public QObject {
    Q_OBJECT
public:
    // Alerts: the application's; its own when null.
    ProductEventsModel(ManagedObjectContextPtr rootContext, ManagedObjectContextPtr windowContext,
                       std::shared_ptr<Alerts> alerts = nullptr, QObject* parent = nullptr);
    ~ProductEventsModel() override;

    const std::shared_ptr<Alerts>& alerts() const { return m_alerts; }
    // Where alerts of refused changes appear.
    void setAlertAnchor(QWidget* anchor) { m_anchor = anchor; }

    // The group's products and the data scope (0 daily) decide whose events show.
    void setProductGroup(const ProductGroup* group, qint64 dataScope);
    bool showEvents() const { return m_eventProduct != nullptr; }
    std::shared_ptr<TVKProduct> eventProduct() const { return m_eventProduct; }
    // Oldest first; empty when events do not show.
    const QList<std::shared_ptr<TVKEvent>>& events() const { return m_events; }
    // The start of the shown range, where a new event goes (unset: now).
    void setRangeStart(const platform::Date& start) { m_rangeStart = start; }
    platform::Date rangeStart() const { return m_rangeStart; }

    // "Untitled Event" at the range's start (nothing when no product shows its events),
    // made and saved on the root's queue; listed, and told by eventAdded, on a later
    // turn of the main queue, behind the window context's merge of the save.
    void addEvent();
    // Removed on the root's queue the same way; the list follows on the main queue.
    void removeEvent(const std::shared_ptr<TVKEvent>& event);
    // An empty name is saved as "Untitled Event"; an unchanged event is left alone.
    void renameEvent(const std::shared_ptr<TVKEvent>& event, const QString& name);
    void setEventType(const std::shared_ptr<TVKEvent>& event, qint64 type);

    // Reads the product's events again from the window's context.
    void reloadEvents();

signals:
    // The list was read again.
    void eventsReloaded();
    // A new event is listed (the screen selects it for naming).
    void eventAdded(const std::shared_ptr<TVKEvent>& event);
    // After every change of the events, refusals included: the graph redraws its annotations.
    void eventsChanged();

private:
    // Saves the window's changes to the store; a refusal is shown and the list read again.
    void save();
    void changed();

    // Back on the main queue after a root change: a refusal told, the list read again.
    void rootChangeDone(const platform::Error& refusal);

    ManagedObjectContextPtr m_root;
    ManagedObjectContextPtr m_context;
    std::shared_ptr<Alerts> m_alerts;
    QPointer<QWidget> m_anchor;
    std::shared_ptr<TVKProduct> m_eventProduct;
    QList<std::shared_ptr<TVKEvent>> m_events;
    platform::Date m_rangeStart;
};
