#pragma once
// A command as its owner declares it, in one row: where it sits in the main menu, its
// name, title and shortcut, when it is on and what it does. The name is the command's
// only id: the menu action's object name ("downloadAll:"), by which tests and the
// accessibility tree find it. Adding a command is one row and the method it calls.

#include <QLatin1String>
#include <QStringView>

#include <span>

// The menus, in menu-bar order; the server environments are a submenu of Debug.
enum class MenuId { App, File, Download, Accounts, View, Help, Debug, ServerEnvironment };

struct MenuEntry {
    MenuId menu;
    const char* name;
    const char* title;  // translated in the MainMenu context
    const char* shortcut = "";
    bool separatorBefore = false;
    bool checkable = false;
};

template <class Owner>
struct CommandRow {
    MenuEntry entry;
    bool (*enabled)(const Owner&);
    void (*perform)(Owner&);
};

// The row of that name in a table; null for a name of none.
template <class Owner>
const CommandRow<Owner>* findCommandRow(std::span<const CommandRow<Owner>> table, QStringView name) {
    for (const CommandRow<Owner>& row : table)
        if (name == QLatin1String(row.entry.name)) return &row;
    return nullptr;
}
