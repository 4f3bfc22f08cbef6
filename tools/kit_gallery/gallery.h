#pragma once
// The interface kit's gallery: each group of views adds its shots, and the tool
// renders every shot offscreen into "<view>-<state>.png" and lists them in index.html.

#include <QString>
#include <QWidget>

#include <functional>

namespace kit_gallery {

// One shot: a view in one state, at the size it is given. The gallery takes the
// widget, shows it offscreen, lets pending events run, grabs it and deletes it.
using AddShot = std::function<void(const QString& view, const QString& state, QWidget* widget)>;

// The groups of views; each lives in its own file of this folder.
void addButtonsAndBoxes(const AddShot& add);  // palette, buttons, header, form, tables, cells, boxes
void addActivityAndPaging(const AddShot& add);  // chevron, activity, paging and the small views
void addThemedTablesAndLists(const AddShot& add);  // themed tables, source list, outline, cells, pop-over list
void addTabsAndDecorations(const AddShot& add);  // folder tabs, backgrounds, stars, small interactive views

}  // namespace kit_gallery
