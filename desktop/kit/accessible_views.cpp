/*
 * Lets accessibility clients read and press widgets that paint themselves. Once installed, the
 * factory is handed the objects Qt wants an interface for, and wraps those that are both a QWidget
 * and a TVKAccessibleView in an adapter. The adapter stores no text, value or state but asks the
 * view or widget at each query, so its answers need no refreshing.
 */
#include "desktop/kit/accessible_views.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

class TVKAccessibleViewInterface : public QAccessibleWidget {
public:
    TVKAccessibleViewInterface(QWidget* widget, TVKAccessibleView* view)
        : QAccessibleWidget(widget, view->accessibleRole()), m_view(view) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            return own.isEmpty() ? m_view->accessibleText() : own;
        }
        if (kind == QAccessible::Value) return m_view->accessibleValue();
        // The bus hands a label's value on to no reader: the figure goes in the
        // description too, unless the widget says something else there.
        if (kind == QAccessible::Description) {
            const QString own = widget()->accessibleDescription();
            return own.isEmpty() ? m_view->accessibleValue() : own;
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::Role role() const override { return m_view->accessibleRole(); }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // A view that cannot be pressed keeps the base's state, whatever its accessibleSelected()
        // returns.
        if (m_view->accessiblePressable()) {
            state.selectable = true;
            state.selected = m_view->accessibleSelected();
        }
        return state;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (m_view->accessiblePressable() && widget()->isEnabled()) names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override {
        if (name == pressAction()) {
            // Checked again here because a client may act on names it read before the widget was
            // disabled. The press action ends here even when nothing is pressed.
            if (m_view->accessiblePressable() && widget()->isEnabled()) m_view->accessiblePress();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    TVKAccessibleView* m_view;
};

QAccessibleInterface* accessibleViewFactory(const QString& className, QObject* object) {
    // Asked once per class of the object's chain; the most derived one answers.
    if (!object || className != QLatin1String(object->metaObject()->className())) return nullptr;
    auto* widget = qobject_cast<QWidget*>(object);
    // TVKAccessibleView is no QObject, so qobject_cast cannot reach it. A null result leaves the
    // object to Qt's other factories.
    auto* view = dynamic_cast<TVKAccessibleView*>(object);
    return widget && view ? new TVKAccessibleViewInterface(widget, view) : nullptr;
}

}  // namespace

void tvk_installAccessibleViews() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleViewFactory);
        return true;
    }();
    (void)installed;
}
