#pragma once
// The TVKCompetitiveProduct entity class: a competitor app the user follows beside one
// of their products, named by its store identifier.

#include "common/model/entities/tvk_competitive_product_base.h"

#include <QImage>
#include <QVariantMap>

#include <functional>
#include <optional>

class TVKCompetitiveRankingDay;
class TVKCompetitiveRankingHour;

// What the public store's lookup tells about an app.
struct TVKCompetitiveProductInfo {
    QString name;
    QByteArray iconData;  // empty when the icon gave no bytes
};

class TVKCompetitiveProduct : public TVKCompetitiveProductBase {
public:
    // Asks the public store about the identifier in the country and answers on the
    // main queue, with nothing when the lookup failed (logged by the lookup). The
    // application's is RemoteServices::competitorLookup.
    using ProductInfoLookup = std::function<void(const QString& appleIdentifier, const QString& countryCode,
                                                 std::function<void(std::optional<TVKCompetitiveProductInfo>)>)>;

    QString nameToDisplay() const { return name(); }
    // The icon from iconData, else the default app image; cached.
    QImage icon() const;
    QImage defaultImage() const;
    bool setIconData(const QByteArray& data, platform::Error* error = nullptr);

    // How a change is kept: by default the context is saved with its parent; a screen
    // gives its own save, which tells the person when the store refuses it.
    using Save = std::function<void(const std::shared_ptr<platform::store::ManagedObjectContext>& context)>;

    // "name" and "url" (the store identifier), each when present.
    QVariantMap urlValue() const;
    // The text the user typed as "url": its store identifier (the text itself when it
    // holds none) becomes appleIdentifier, the name and icon are cleared and the
    // change is saved (save). No dictionary or an empty "url" only clears
    // appleIdentifier.
    void setUrlValue(const QVariantMap& value, const Save& save = {});
    // The numeric store identifier in a store link or identifier text ("id123456" or
    // "?id=123456" in a link, or all digits); null when there is none.
    static QString appleIdentifierInText(const QString& text);
    // Asks the store through the lookup about appleIdentifier in the country of the
    // product's preferred store front; an answer updates the name (and the icon when
    // it has bytes) and is saved (save). Without a lookup nothing is asked. For
    // competitors of a main-queue context.
    void updateProductInfoFromITunes(const ProductInfoLookup& lookup, Save save = {});

    // New rows in the competitor's context; the caller fills the chart.
    // date, rank and maxRank = rank.
    std::shared_ptr<TVKCompetitiveRankingDay> dailyRankingForRank(qint64 rank, const platform::Date& date);
    // date, rank and startOfDay = the start of the date's day in Los Angeles.
    std::shared_ptr<TVKCompetitiveRankingHour> hourlyRankingForRank(qint64 rank, const platform::Date& date);

    QVariant valueForKey(const QString& key) const override;
    bool valueForKey(const QString& key, QVariant* value) const override;
    using platform::store::ManagedObject::valueForKeyPath;

protected:
    TVKCompetitiveProduct() = default;
    QStringList keyPathsForValuesAffectingKey(const QString& key) const override;
    void willTurnIntoFault() override;

private:
    mutable std::optional<QImage> m_icon;
};
