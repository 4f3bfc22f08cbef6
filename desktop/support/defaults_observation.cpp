/*
 * Ties a registration with the defaults to a child object of the observer, named after the key.
 * Adding makes the child and gives it the token; removing finds the direct children of that name
 * and deletes them. Otherwise Qt deletes them together with the observer.
 */
#include "desktop/support/defaults_observation.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace {

// Keeps the search by name in tvk_removeObserver from matching the observer's other children.
const QString kNamePrefix = QStringLiteral("tvkDefaultsObservation:");

// Owned by the observer, so the registration ends with it.
class Observation : public QObject {
public:
    using QObject::QObject;
    platform::NotificationCenter::Token token;
};

}  // namespace

void tvk_addObserver(QObject* observer, const QString& key, std::function<void(const QVariant&)> changed) {
    tvk_addObserver(observer, key, std::move(changed), platform::UserDefaults::standard());
}

void tvk_addObserver(QObject* observer, const QString& key, std::function<void(const QVariant&)> changed,
                     platform::UserDefaults& defaults) {
    if (!observer || key.isEmpty() || !changed) return;
    auto* observation = new Observation(observer);
    observation->setObjectName(kNamePrefix + key);
    QPointer<Observation> alive(observation);
    observation->token = defaults.observe(key, [alive, changed](const QString&, const QVariant& value) {
        auto deliver = [alive, changed, value] {
            // Checked at delivery, not when queued, so a change still waiting on the main queue is
            // dropped once its observation is gone.
            if (alive) changed(value);
        };
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) deliver();
        else platform::DispatchQueue::main().async(deliver);  // a change made on another thread
    });
}

// A key added twice has two children of the same name; both go.
void tvk_removeObserver(QObject* observer, const QString& key) {
    if (!observer) return;
    for (QObject* child : observer->findChildren<QObject*>(kNamePrefix + key, Qt::FindDirectChildrenOnly)) delete child;
}
