#pragma once
// The application's main menu: one set of menus and actions, shown in the menu bar
// of every account window, built from its owners' command rows. Whether an item is
// enabled is asked of its row whenever a menu opens and whenever refresh() is called
// (the download flag, the windows or a window's menu state changed). Main thread.

#include "desktop/app/command_table.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

class MainMenu : public QObject {
    Q_OBJECT
public:
    // One item: its row's entry, with the rule and the action bound to their owner.
    struct Item {
        MenuEntry entry;
        std::function<bool()> enabled;
        std::function<void()> perform;
    };
    template <class Owner>
    static Item item(const CommandRow<Owner>& row, Owner& owner) {
        return {row.entry, [&owner, &row] { return row.enabled(owner); }, [&owner, &row] { row.perform(owner); }};
    }

    // The menus are made in menu-bar order, each item in the order given.
    explicit MainMenu(std::vector<Item> items, QObject* parent = nullptr);
    ~MainMenu() override;

    // A new menu bar holding the shared menus; the caller's window owns it.
    QMenuBar* makeMenuBar() const;
    const QList<QMenu*>& menus() const { return m_menus; }

    // The item of that name; null for a name of none.
    QAction* action(const QString& name) const;

    // Asks every item's rule.
    void refresh();
    // The checkable item of the menu that carries the check mark (by title; none for a
    // title of no item).
    void setCheckedItem(MenuId menu, const QString& title);

private:
    QMenu* addMenu(const QString& title);
    void add(QMenu* menu, Item item);

    std::vector<std::pair<QAction*, std::function<bool()>>> m_rules;
    QList<QMenu*> m_menus;
    std::map<QString, QAction*> m_actions;
    std::map<MenuId, QMenu*> m_menuOf;
};
