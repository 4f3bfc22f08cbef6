#pragma once
// Menus built from titles or from description dictionaries.
//
// A description has "title" (also the item's singleTitle), "pluralTitle" (the title
// for several selected objects), "action" (the name of the target's slot the item
// calls when triggered, with a trailing ":" allowed), "menuId" (how the owner knows
// the item when it validates it) and, in a list, "separator" (YES: a separator
// instead of an item). The action's slot is called with the item when it takes one
// QObject* argument, else without arguments. Main thread.

#include <QAction>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class TVKMenuItem : public QAction {
    Q_OBJECT
public:
    explicit TVKMenuItem(const QVariantMap& description, QObject* parent = nullptr);

    const QVariantMap& description() const { return m_description; }
    QString singleTitle() const { return m_description.value(QStringLiteral("title")).toString(); }
    // Null texts when the description has none.
    QString pluralTitle() const { return m_description.value(QStringLiteral("pluralTitle")).toString(); }
    QString menuId() const { return m_description.value(QStringLiteral("menuId")).toString(); }
    // The slot's name without ":", or a null text for an item without action.
    QString actionName() const;

    QObject* target() const { return m_target; }
    void setTarget(QObject* target) { m_target = target; }

private:
    void send();

    QVariantMap m_description;
    QPointer<QObject> m_target;
};

// Appends a separator when the menu has items and its last is not a separator;
// answers it, or null when none was appended.
QAction* kxf_addSeparatorIfNecessary(QMenu* menu);
// A new item with the title, owned by the menu but not in it.
QAction* kxf_menuItemWithTitle(QMenu* menu, const QString& title);
QAction* kxf_addItemWithTitle(QMenu* menu, const QString& title);
// A separator when necessary, then one item per title; answers what it appended, the
// separator first.
QList<QAction*> kxf_addItemsWithTitles(QMenu* menu, const QStringList& titles);
// One TVKMenuItem per description (separators where "separator" is YES, never two in
// a row), each with the target and the represented object (the item's data()).
void kxf_addItemsWithTarget(QMenu* menu, QObject* target, const QVariant& representedObject, const QVariantList& descriptions);
// A new item with the title calling the target's slot of that name; owned by parent.
QAction* kxf_menuItemWithTitle(const QString& title, const QString& action, QObject* target, QObject* parent);
