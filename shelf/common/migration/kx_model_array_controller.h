#pragma once
// A list controller over active records (kx_model.h): the arranged objects a list or
// table shows, kept in step with their table. A new object comes from the
// controller's object class (its plain maker) and, when it is a model, is saved at
// once, so it has its row before anyone edits it; a model that leaves the list has
// its row deleted first. Objects that are not models are only listed.
//
// One thread at a time, as the models themselves.

#include "shelf/common/framework/database/kx_model.h"

#include <QList>

#include <functional>
#include <memory>
#include <type_traits>

template <class T>
class KXModelArrayController {
public:
    using Object = std::shared_ptr<T>;
    using ObjectClass = std::function<Object()>;

    explicit KXModelArrayController(ObjectClass objectClass, QList<Object> content = {})
        : m_objectClass(std::move(objectClass)), m_arranged(std::move(content)) {}

    const QList<Object>& arrangedObjects() const { return m_arranged; }
    void setContent(QList<Object> content) { m_arranged = std::move(content); }

    // A new object of the object class; a model is saved (inserted) before it is
    // handed out. Null when the class makes none.
    Object newObject() {
        Object object = m_objectClass ? m_objectClass() : nullptr;
        if constexpr (std::is_base_of_v<KXModel, T>) {
            if (object) object->save();
        }
        return object;
    }
    // newObject, listed last.
    Object add() {
        Object object = newObject();
        if (object) addObject(object);
        return object;
    }
    void addObject(const Object& object) { m_arranged.append(object); }

    // A model's row goes first, then the object leaves the list; an object that is
    // not listed is not touched.
    void removeObject(const Object& object) {
        const qsizetype index = m_arranged.indexOf(object);
        if (index >= 0) removeObjectAtArrangedObjectIndex(index);
    }
    void removeObjectAtArrangedObjectIndex(qsizetype index) {
        if (index < 0 || index >= m_arranged.size()) return;
        if constexpr (std::is_base_of_v<KXModel, T>) {
            if (const Object& object = m_arranged.at(index)) object->deleteFromDatabase();
        }
        m_arranged.removeAt(index);
    }

private:
    ObjectClass m_objectClass;
    QList<Object> m_arranged;
};
