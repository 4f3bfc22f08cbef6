/*
 * Finds a controller's layout by its class name, in a mutex-guarded table of factories shared by
 * the whole process, then checks the class of what the factory made before handing it over. Until
 * that check passes the object belongs to this code, which deletes it on a mismatch.
 */
#include "shelf/desktop/support/view_utils.h"

#include <QHash>
#include <QtDebug>

#include <mutex>

namespace {

struct Layouts {
    std::mutex mutex;
    QHash<QString, KXViewUtils::LayoutFactory> factories;
};

Layouts& layouts() {
    static Layouts instance;
    return instance;
}

}  // namespace

QString KXViewUtils::layoutNameForControllerClass(const QString& className) {
    QString name = className;
    return name.remove(QStringLiteral("Controller"));
}

void KXViewUtils::registerLayout(const QString& layoutName, LayoutFactory factory) {
    Layouts& all = layouts();
    std::lock_guard lock(all.mutex);
    if (factory) all.factories.insert(layoutName, std::move(factory));
    else all.factories.remove(layoutName);
}

QObject* KXViewUtils::allocController(const QMetaObject& controllerClass) {
    const QString className = QString::fromLatin1(controllerClass.className());
    const QString layoutName = layoutNameForControllerClass(className);
    // Copied out under the lock and called after its release: a factory that registers a layout or
    // makes another controller would otherwise lock the same non-recursive mutex again.
    LayoutFactory factory;
    {
        Layouts& all = layouts();
        std::lock_guard lock(all.mutex);
        factory = all.factories.value(layoutName);
    }
    if (!factory) {
        qWarning("No layout named %s for %s", qUtf8Printable(layoutName), qUtf8Printable(className));
        return nullptr;
    }
    QObject* made = factory();
    // Subclasses pass too. The typed allocController relies on this test, since its static_cast
    // checks nothing.
    if (made && !made->metaObject()->inherits(&controllerClass)) {
        qWarning("The layout %s makes no %s", qUtf8Printable(layoutName), qUtf8Printable(className));
        delete made;
        return nullptr;
    }
    return made;
}
