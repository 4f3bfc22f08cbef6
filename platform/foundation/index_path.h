#pragma once
// A path of unsigned positions into a tree (a row, then a row inside it, ...),
// as tree selections record them. The empty path is the tree's root.

#include <QHashFunctions>
#include <QList>
#include <QMetaType>

#include <initializer_list>

namespace platform {

class IndexPath {
public:
    IndexPath() = default;
    explicit IndexPath(QList<quint64> indexes) : m_indexes(std::move(indexes)) {}
    IndexPath(std::initializer_list<quint64> indexes) : m_indexes(indexes) {}

    const QList<quint64>& indexes() const { return m_indexes; }
    qsizetype length() const { return m_indexes.size(); }
    bool isEmpty() const { return m_indexes.isEmpty(); }
    quint64 indexAtPosition(qsizetype position) const { return m_indexes.value(position); }

    friend bool operator==(const IndexPath& a, const IndexPath& b) { return a.m_indexes == b.m_indexes; }
    friend size_t qHash(const IndexPath& path, size_t seed = 0) {
        return qHashRange(path.m_indexes.begin(), path.m_indexes.end(), seed);
    }

private:
    QList<quint64> m_indexes;
};

}  // namespace platform

Q_DECLARE_METATYPE(platform::IndexPath)
