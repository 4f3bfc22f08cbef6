/*
 * Ties the model's entities to their C++ classes and hands out one shared model. Asking for the
 * model registers the classes first, so objects made from it get their own class.
 */
#include "common/model/model_registration.h"

#include "common/model/entities/entity_classes.h"

#include <mutex>

namespace {

// Entity classes keep their constructors protected, so that only the store makes
// their objects; this is the one place that may.
template <class T>
struct Instance final : T {};

template <class T>
void registerClass() {
    platform::store::registerManagedObjectClass(T::tvk_entityName(),
                                                [] { return static_cast<platform::store::ManagedObject*>(new Instance<T>); });
}

}  // namespace

void registerTarvekEntityClasses() {
    // The static's initialiser runs once and other threads wait for it, so no caller returns
    // before registration is complete.
    static const bool registered = [] {
#define TVK_REGISTER_CLASS(Class) registerClass<Class>();
        TVK_ENTITY_CLASSES(TVK_REGISTER_CLASS)
#undef TVK_REGISTER_CLASS
        return true;
    }();
    (void)registered;
}

std::shared_ptr<const platform::store::ManagedObjectModel> tvk_currentManagedObjectModel(platform::Error* error) {
    registerTarvekEntityClasses();
    static std::mutex mutex;
    static std::shared_ptr<const platform::store::ManagedObjectModel> model;
    std::lock_guard<std::mutex> lock(mutex);
    // A failed load leaves the pointer null, so the next call loads again.
    if (!model) model = platform::store::ManagedObjectModel::loadVersion(kTVKCurrentModelVersion, error);
    return model;
}
