#pragma once
// One result of the public store's lookup service: a product's name, genres and
// artwork, and how they are applied to a product or a competitor. Applying
// downloads the artwork synchronously, on the caller's queue (the queue of the
// object's context).

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class TVKCompetitiveProduct;
class TVKProduct;

class SearchResult {
public:
    explicit SearchResult(QVariantMap resultData = {}) : m_resultData(std::move(resultData)) {}
    static SearchResult searchResultWithDictionary(const QVariantMap& data) { return SearchResult(data); }

    const QVariantMap& resultData() const { return m_resultData; }
    // "trackName"; null without one.
    QString name() const;
    // "genreIds" as texts; empty for a missing or null value.
    QStringList genres() const;
    // The first of "artworkUrl512", "artworkUrl100", "artworkUrl60" that is present
    // and not null.
    QString iconUrlString() const;

    // Genres joined by "," when there is at least one; the artwork's bytes as the
    // icon when it gives any. The name is left.
    void updateProduct(const std::shared_ptr<TVKProduct>& product) const;
    // The name when there is one, and the icon as for a product; no genres.
    void updateCompetitiveProduct(const std::shared_ptr<TVKCompetitiveProduct>& product) const;

private:
    QVariantMap m_resultData;
};
