#pragma once
// Making a view controller from the interface layout named after its class.
//
// Interfaces are built in code, so a "layout" is a factory registered under the
// layout's name. A controller class's layout name is its class name with every
// "Controller" removed: ReportViewController is made by the layout ReportView.

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>

class KXViewUtils {
public:
    // Makes a new object of the layout; the caller owns it.
    using LayoutFactory = std::function<QObject*()>;

    static QString layoutNameForControllerClass(const QString& className);

    // Registers (or replaces) the layout of the name; an empty factory removes it.
    static void registerLayout(const QString& layoutName, LayoutFactory factory);

    // A new controller made by the layout named after the class, owned by the
    // caller; null (logged) when no such layout is registered or it makes an
    // object of another class.
    static QObject* allocController(const QMetaObject& controllerClass);

    template <class Controller>
    static Controller* allocController() {
        QObject* made = allocController(Controller::staticMetaObject);
        return static_cast<Controller*>(made);
    }
};
