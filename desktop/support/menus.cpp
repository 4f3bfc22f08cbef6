/*
 * Builds menu items and connects each to a slot that is looked up by name when the item is
 * triggered. Both kinds of item, TVKMenuItem and the plain action with a target, end in
 * callAction, which searches the target's meta-object. Targets are held weakly, so an item may
 * outlive its target and then does nothing. The functions that fill a menu share one separator
 * rule, which avoids a leading or doubled separator.
 */
#include "desktop/support/menus.h"

#include <QMetaMethod>
#include <QtDebug>

namespace {

// Strips all trailing colons, so "open:" and "open" name the same slot.
QString slotName(QString action) {
    while (action.endsWith(QLatin1Char(':'))) action.chop(1);
    return action;
}

// Calls the target's method of the name, with the sender when it takes one object.
void callAction(QObject* target, const QString& action, QObject* sender) {
    // The target is also null here when it was destroyed after the item was made.
    if (!target || action.isEmpty()) return;
    const QMetaObject* meta = target->metaObject();
    // The list includes inherited methods, base classes first, and the first usable match wins. An
    // overload with other parameters is passed over and the search goes on.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (QString::fromLatin1(method.name()) != action) continue;
        if (method.parameterCount() == 1 && method.parameterType(0) == QMetaType::QObjectStar) {
            // A direct call, so the slot has finished before the trigger returns.
            method.invoke(target, Qt::DirectConnection, Q_ARG(QObject*, sender));
            return;
        }
        if (method.parameterCount() == 0) {
            method.invoke(target, Qt::DirectConnection);
            return;
        }
    }
    qWarning().noquote() << "No action" << action << "on" << meta->className();
}

}  // namespace

TVKMenuItem::TVKMenuItem(const QVariantMap& description, QObject* parent)
    : QAction(description.value(QStringLiteral("title")).toString(), parent), m_description(description) {
    connect(this, &QAction::triggered, this, &TVKMenuItem::send);
}

QString TVKMenuItem::actionName() const {
    const QVariant action = m_description.value(QStringLiteral("action"));
    // An absent action gives a null text; one that is present but empty gives an empty text.
    // callAction ignores both.
    return action.isValid() ? slotName(action.toString()) : QString();
}

void TVKMenuItem::send() { callAction(m_target, actionName(), this); }

QAction* kxf_addSeparatorIfNecessary(QMenu* menu) {
    if (!menu) return nullptr;
    const QList<QAction*> items = menu->actions();
    // Only the end of the menu is examined, so a separator described last stays in the menu.
    if (items.isEmpty() || items.last()->isSeparator()) return nullptr;
    return menu->addSeparator();
}

QAction* kxf_menuItemWithTitle(QMenu* menu, const QString& title) { return new QAction(title, menu); }

QAction* kxf_addItemWithTitle(QMenu* menu, const QString& title) { return menu ? menu->addAction(title) : nullptr; }

QList<QAction*> kxf_addItemsWithTitles(QMenu* menu, const QStringList& titles) {
    QList<QAction*> added;
    if (!menu) return added;
    if (QAction* separator = kxf_addSeparatorIfNecessary(menu)) added.append(separator);
    for (const QString& title : titles) added.append(menu->addAction(title));
    return added;
}

void kxf_addItemsWithTarget(QMenu* menu, QObject* target, const QVariant& representedObject, const QVariantList& descriptions) {
    if (!menu) return;
    for (const QVariant& entry : descriptions) {
        const QVariantMap description = entry.toMap();
        if (description.value(QStringLiteral("separator")).toBool()) {
            kxf_addSeparatorIfNecessary(menu);
            continue;
        }
        auto* item = new TVKMenuItem(description, menu);
        // Each item of the call carries the same represented object, which the slot can read from
        // its sender.
        item->setData(representedObject);
        item->setTarget(target);
        menu->addAction(item);
    }
}

QAction* kxf_menuItemWithTitle(const QString& title, const QString& action, QObject* target, QObject* parent) {
    auto* item = new QAction(title, parent);
    const QString name = slotName(action);
    // The lambda holds this weak pointer instead of the raw target, which could dangle by the time
    // of the trigger.
    QPointer<QObject> receiver(target);
    QObject::connect(item, &QAction::triggered, item, [item, name, receiver] { callAction(receiver, name, item); });
    return item;
}
