#pragma once
// Views that paint their own text or their own press targets speak through the
// accessibility interface as Qt's controls do: what they show is their name (an
// accessible name set on the widget wins), a figure is their value and, for readers
// that are handed no value of a text, their description, and a pressable
// one answers the press action as a click on it would. Main thread only.

#include <QAccessible>
#include <QString>

class TVKAccessibleView {
public:
    virtual ~TVKAccessibleView() = default;
    virtual QAccessible::Role accessibleRole() const { return QAccessible::StaticText; }
    // What the view shows, read when the widget has no accessible name of its own.
    virtual QString accessibleText() const = 0;
    virtual QString accessibleValue() const { return QString(); }
    virtual bool accessiblePressable() const { return false; }
    virtual void accessiblePress() {}
    virtual bool accessibleSelected() const { return false; }
};

// Lets the accessibility interface build the interfaces of TVKAccessibleView widgets.
// Every such widget calls it when made; only the first call installs.
void tvk_installAccessibleViews();
