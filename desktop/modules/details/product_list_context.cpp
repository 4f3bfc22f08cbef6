/*
 * Keeps the lists' states in a map that is read from the user defaults once, at construction; each
 * store changes the map and then writes all of it back.
 */
#include "desktop/modules/details/product_list_context.h"

#include "platform/foundation/user_defaults.h"

TVKProductListContext::TVKProductListContext(platform::UserDefaults* defaults, const QString& autosaveName)
    : m_defaults(defaults), m_autosaveName(autosaveName) {
    // Without defaults the states last as long as this object; without a name storeState keeps
    // nothing.
    if (!m_defaults || m_autosaveName.isEmpty()) return;
    const QVariant saved = m_defaults->value(m_autosaveName);
    if (saved.typeId() == QMetaType::QVariantMap) m_store = saved.toMap();
}

QVariantMap TVKProductListContext::stateForKey(const QString& key) const {
    if (m_autosaveName.isEmpty()) return {};
    const QVariant state = m_store.value(key);
    // A value of another type reads as empty, so hasStateForKey reports it as absent.
    return state.typeId() == QMetaType::QVariantMap ? state.toMap() : QVariantMap();
}

bool TVKProductListContext::hasStateForKey(const QString& key) const { return !stateForKey(key).isEmpty(); }

void TVKProductListContext::storeState(const QVariantMap& state, const QString& key) {
    if (m_autosaveName.isEmpty()) return;
    if (state.isEmpty()) m_store.remove(key);
    else m_store.insert(key, state);
    if (m_defaults) m_defaults->setValue(m_autosaveName, m_store);
}
