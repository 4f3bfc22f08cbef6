/*
 * Turns a flat list of items into one set of menus and actions that every menu bar shares. The
 * constructor sorts the items by menu, makes each menu when its first item comes up, and lets
 * add() build the action and store its rule. Rules are asked again when a menu opens, on
 * refresh(), and once more when an action fires, so a stale enabled state cannot run a command.
 */
#include "desktop/app/main_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace {

QString menuTitle(MenuId menu) {
    switch (menu) {
        case MenuId::App:
            return MainMenu::tr("&Tarvek");
        case MenuId::File:
            return MainMenu::tr("&File");
        case MenuId::Download:
            return MainMenu::tr("&Download");
        case MenuId::Accounts:
            return MainMenu::tr("&Accounts");
        case MenuId::View:
            return MainMenu::tr("&View");
        case MenuId::Help:
            return MainMenu::tr("&Help");
        case MenuId::Debug:
            return MainMenu::tr("Debug");
        case MenuId::ServerEnvironment:
            return MainMenu::tr("Server Environment");
    }
    return {};
}

}  // namespace

MainMenu::MainMenu(std::vector<Item> items, QObject* parent) : QObject(parent) {
    // Stable, so items of one menu keep the order they were given in; the order of the MenuId
    // values decides the order of the menus.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.entry.menu < b.entry.menu; });
    for (Item& item : items) {
        // A reference into the map, still valid after the Debug slot is inserted below, because
        // std::map never moves its nodes.
        QMenu*& menu = m_menuOf[item.entry.menu];
        if (!menu) {
            if (item.entry.menu == MenuId::ServerEnvironment) {
                // The submenu needs its parent even when no Debug item came before it; Debug then
                // holds the submenu alone.
                QMenu*& debug = m_menuOf[MenuId::Debug];
                if (!debug) debug = addMenu(menuTitle(MenuId::Debug));
                menu = debug->addMenu(menuTitle(item.entry.menu));
                // This menu does not pass through addMenu(), so it needs its own refresh; it is
                // also left out of m_menus and goes with its parent.
                connect(menu, &QMenu::aboutToShow, this, &MainMenu::refresh);
            } else {
                menu = addMenu(menuTitle(item.entry.menu));
            }
        }
        add(menu, std::move(item));
    }
    refresh();
}

// The menus have no parent and QMenuBar::addMenu takes no ownership, so they are deleted here.
// Menu bars made from them do not keep them alive.
MainMenu::~MainMenu() { qDeleteAll(m_menus); }

QMenu* MainMenu::addMenu(const QString& title) {
    auto* menu = new QMenu(title);
    menu->setAccessibleName(QString(title).remove(QLatin1Char('&')));
    connect(menu, &QMenu::aboutToShow, this, &MainMenu::refresh);
    m_menus.append(menu);
    return menu;
}

void MainMenu::add(QMenu* menu, Item item) {
    const MenuEntry& entry = item.entry;
    if (entry.separatorBefore) menu->addSeparator();
    QAction* action = menu->addAction(tr(entry.title));
    action->setObjectName(QString::fromLatin1(entry.name));
    action->setCheckable(entry.checkable);
    const QString shortcut = QString::fromLatin1(entry.shortcut);
    if (!shortcut.isEmpty()) {
        action->setShortcut(QKeySequence(shortcut));
        // The menus are shared by every window's menu bar.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    // The rule is copied here because m_rules takes the original below; the action itself is
    // moved, having no other user.
    connect(action, &QAction::triggered, this, [enabled = item.enabled, perform = std::move(item.perform)] {
        // A shortcut can fire while the menu was not shown: ask again first.
        if (enabled && !enabled()) return;
        if (perform) perform();
    });
    m_actions[action->objectName()] = action;
    m_rules.emplace_back(action, std::move(item.enabled));
}

QMenuBar* MainMenu::makeMenuBar() const {
    auto* bar = new QMenuBar;
    bar->setAccessibleName(tr("Main Menu"));
    for (QMenu* menu : m_menus) bar->addMenu(menu);
    return bar;
}

QAction* MainMenu::action(const QString& name) const {
    const auto found = m_actions.find(name);
    return found == m_actions.end() ? nullptr : found->second;
}

void MainMenu::refresh() {
    // An item without a rule stays enabled.
    for (const auto& [item, enabled] : m_rules) item->setEnabled(!enabled || enabled());
}

// Compares with the text the action shows, so the title must be the translated one. Setting the
// mark emits toggled, not triggered, and so performs no command.
void MainMenu::setCheckedItem(MenuId menu, const QString& title) {
    const auto found = m_menuOf.find(menu);
    if (found == m_menuOf.end()) return;
    for (QAction* item : found->second->actions())
        if (item->isCheckable()) item->setChecked(item->text() == title);
}
