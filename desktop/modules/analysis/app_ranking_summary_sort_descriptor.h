#pragma once
// Orders ranking rows so that rows without a value always come last and rows ranked
// 0 (not ranked) come last among the ranked ones when ascending (first when
// descending): 3, 0, missing, 1 sorts to 1, 3, 0, missing, and descending to
// 0, 3, 1, missing.

#include <QString>
#include <QVariant>

#include <compare>

class AppRankingSummarySortDescriptor {
public:
    explicit AppRankingSummarySortDescriptor(QString key, bool ascending = true)
        : m_key(std::move(key)), m_ascending(ascending) {}

    const QString& key() const { return m_key; }
    bool ascending() const { return m_ascending; }

    // Negative when the first object goes before the second, positive after, 0 same.
    // The values are read at the key path of each object (an object or a dictionary).
    int compareObject(const QVariant& first, const QVariant& second) const;
    AppRankingSummarySortDescriptor reversedSortDescriptor() const {
        return AppRankingSummarySortDescriptor(m_key, !m_ascending);
    }
    static int invertResult(int result) { return -result; }

    // For std::sort and friends.
    bool operator()(const QVariant& first, const QVariant& second) const { return compareObject(first, second) < 0; }

private:
    QString m_key;
    bool m_ascending;
};
