#pragma once
// The Analysis tab's events section: the dated events of the one product being
// graphed (name, date, type) in a titled, collapsible section, with adding, renaming,
// retyping and removing. A view of ProductEventsModel, which keeps and saves the
// events; the section only lists them and passes on what the person does.
//
//     ProductEventsSection section(rootContext, windowContext);   // or over a model: section(model)
//     section.setProductGroup(&group, dataScope);   // again whenever either changes
//     section.setRangeStart(bar.startDate());        // where a new event goes
//     section.setOnEventsChanged([&] { redrawGraph(); });
//
// Main thread.

#include "desktop/kit/silk_header_view.h"
#include "common/model/managed_object_extensions.h"
#include "platform/foundation/date.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class ProductGroup;
class QLineEdit;
class QStandardItemModel;
class QToolButton;
class SilkButton;
class SilkTableView;
class TVKEvent;
class TVKPopupListViewController;
class TVKProduct;

class Alerts;
class ProductEventsModel;

class ProductEventsSection : public SilkHeaderView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 23;

    // Over a model of its own on the document's root and the window's context; refused
    // saves are shown through the alerts (the application's; its own when null).
    ProductEventsSection(ManagedObjectContextPtr rootContext, ManagedObjectContextPtr windowContext, QWidget* parent = nullptr,
                         std::shared_ptr<Alerts> alerts = nullptr);
    // A view of the model, which must outlive it.
    explicit ProductEventsSection(ProductEventsModel& model, QWidget* parent = nullptr);
    ~ProductEventsSection() override;

    ProductEventsModel& model() const { return *m_eventsModel; }
    // The group's products and the data scope (0 daily) decide whose events show.
    void setProductGroup(const ProductGroup* group, qint64 dataScope);
    bool showEvents() const;
    std::shared_ptr<TVKProduct> eventProduct() const;
    // Oldest first; empty when events do not show.
    QList<std::shared_ptr<TVKEvent>> events() const;
    std::shared_ptr<TVKEvent> selectedEvent() const;
    // The start of the shown range, where a new event goes (unset: now).
    void setRangeStart(const platform::Date& start);
    // After every change of the events: the graph redraws its annotations.
    void setOnEventsChanged(std::function<void()> block) { m_onEventsChanged = std::move(block); }

    // The actions, passed on to the model.
    void addEvent();
    void removeEvent();
    // Saves the name field's edit of the selected event; an empty name becomes "Untitled Event".
    void saveChangesToEvent();
    // Opens the list of event types at the sender's right edge.
    void showEventPopupList(QWidget* sender);
    // A choice in that list: the event selected when it opened takes the type.
    void chooseEventType(qint64 type);
    // Selects the event and puts the focus in its name field; nothing when it is not listed.
    void selectEventWithId(const platform::store::ObjectId& eventId);

    SilkTableView* table() const { return m_table; }
    QLineEdit* nameField() const { return m_nameField; }
    SilkButton* addButton() const { return m_add; }
    SilkButton* removeButton() const { return m_remove; }
    QToolButton* typeButton() const { return m_typeButton; }
    TVKPopupListViewController* eventTypeList() const { return m_typeList; }

    // Reads the product's events again from the window context.
    void reloadEvents();

private:
    void setUp();
    // The rows again from the model's list, the selected event kept.
    void fillRows();
    void showSelection();
    void loadTypeList();

    ProductEventsModel* m_eventsModel = nullptr;
    // The events the rows show, in row order.
    QList<std::shared_ptr<TVKEvent>> m_shown;
    std::function<void()> m_onEventsChanged;
    std::shared_ptr<TVKEvent> m_typeListEvent;  // the event the open type list changes

    SilkTableView* m_table = nullptr;
    QStandardItemModel* m_model = nullptr;
    QLineEdit* m_nameField = nullptr;
    SilkButton* m_add = nullptr;
    SilkButton* m_remove = nullptr;
    QToolButton* m_typeButton = nullptr;
    TVKPopupListViewController* m_typeList = nullptr;
    bool m_filling = false;
};
