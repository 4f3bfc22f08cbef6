#pragma once
// The saved states of the product lists of one pane, kept as one map under an
// autosave name in the user defaults and written after each change. A list's state
// holds "selection" (object URIs), "InAppPurchaseSpecialKey" or
// "CollectionSpecialKey" (the URI of the open sub-list's object). Main thread.

#include <QString>
#include <QVariantMap>

namespace platform {
class UserDefaults;
}

class TVKProductListContext {
public:
    static inline const QString kDetailsAutosaveName = QStringLiteral("TVKSourceListAutosave");
    static inline const QString kSelectionKey = QStringLiteral("selection");
    static inline const QString kInAppPurchaseKey = QStringLiteral("InAppPurchaseSpecialKey");
    static inline const QString kCollectionKey = QStringLiteral("CollectionSpecialKey");

    // Reads the saved map; a missing or unreadable value starts empty.
    TVKProductListContext(platform::UserDefaults* defaults, const QString& autosaveName);

    const QString& autosaveName() const { return m_autosaveName; }
    // An empty map when nothing is stored (always without an autosave name).
    QVariantMap stateForKey(const QString& key) const;
    bool hasStateForKey(const QString& key) const;
    // An empty state removes the key.
    void storeState(const QVariantMap& state, const QString& key);

private:
    platform::UserDefaults* m_defaults;
    QString m_autosaveName;
    QVariantMap m_store;
};
