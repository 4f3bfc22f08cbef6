/*
 * Keeps a followed competitor app in step with the identifier the user types and with what a store
 * lookup answers. Setting a non-empty url stores the identifier, blanks the name and icon and
 * saves; updateProductInfoFromITunes can fill them in again when its answer arrives, and both use
 * the same save helper. The decoded icon is cached in the object and dropped when the bytes are
 * set here or the object turns into a fault. The ranking methods insert rows linked to this
 * competitor but do not save them.
 */
#include "common/model/tvk_competitive_product.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/outside_names.h"
#include "common/model/stored_image.h"
#include "common/model/tvk_competitive_ranking_day.h"
#include "common/model/tvk_competitive_ranking_hour.h"
#include "common/model/tvk_product.h"
#include "common/catalogue/store_front.h"

#include <QRegularExpression>

QImage TVKCompetitiveProduct::defaultImage() const { return tvk_resourceImage(QStringLiteral("default_app_95")); }

QImage TVKCompetitiveProduct::icon() const {
    // The default image is cached too, so bytes that are no picture are not decoded again on each
    // call.
    if (!m_icon) {
        const QImage stored = tvk_imageFromData(iconData());
        m_icon = stored.isNull() ? defaultImage() : stored;
    }
    return *m_icon;
}

bool TVKCompetitiveProduct::setIconData(const QByteArray& data, platform::Error* error) {
    const bool ok = TVKCompetitiveProductBase::setIconData(data, error);
    m_icon.reset();
    return ok;
}

QVariantMap TVKCompetitiveProduct::urlValue() const {
    QVariantMap value;
    if (!name().isNull()) value.insert(QStringLiteral("name"), name());
    if (!appleIdentifier().isNull()) value.insert(QStringLiteral("url"), appleIdentifier());
    return value;
}

QString TVKCompetitiveProduct::appleIdentifierInText(const QString& text) {
    const QString trimmed = text.trimmed();
    static const QRegularExpression digitsOnly(QStringLiteral("^\\d+$"));
    if (digitsOnly.match(trimmed).hasMatch()) return trimmed;
    // Store links carry the identifier as ".../id123456" or "...?id=123456".
    static const QRegularExpression inLink(QStringLiteral("(?:^|[/?&])id=?(\\d+)"));
    // The "id" must stand at the start or follow a slash, "?" or "&": "/app/id123456?mt=8" gives
    // 123456, while the digits in "/grid42" are not taken.
    const auto m = inLink.match(trimmed);
    return m.hasMatch() ? m.captured(1) : QString();
}

namespace {
void saveCompetitorChange(const TVKCompetitiveProduct::Save& save, const ManagedObjectContextPtr& context) {
    if (!context) return;
    if (save) save(context);
    else tvk_saveWithParentOrLog(context);
}
}  // namespace

void TVKCompetitiveProduct::setUrlValue(const QVariantMap& value, const Save& save) {
    const QString url = value.value(QStringLiteral("url")).toString();
    // This path returns before the save helper, so the cleared identifier stays an unsaved change,
    // and the name and icon are left as they are.
    if (url.isEmpty()) {
        setAppleIdentifier(QString());
        return;
    }
    const QString identifier = appleIdentifierInText(url);
    // Text without an identifier is kept as typed: "id123456" is stored as 123456, "My App" as "My
    // App".
    setAppleIdentifier(identifier.isNull() ? url : identifier);
    setName(QString());
    setIconData(QByteArray());
    if (context()) saveCompetitorChange(save, context()->shared_from_this());
}

void TVKCompetitiveProduct::updateProductInfoFromITunes(const ProductInfoLookup& lookup, Save save) {
    const QString identifier = appleIdentifier();
    if (identifier.isEmpty() || !lookup) return;
    // US stands unless the product has a preferred store front with a non-empty country code.
    QString country = QStringLiteral("US");
    if (const auto own = product())
        if (const StoreFront* front = own->preferredStoreFront(); front && !front->countryCode().isEmpty())
            country = front->countryCode();
    // The context keeps unchanged objects weakly, so this instance may be gone when
    // the answer comes: the competitor is found again by its identifier, in its
    // context while that lives (a deleted one is found no more).
    if (!context()) return;
    std::weak_ptr<platform::store::ManagedObjectContext> weakContext = context()->weak_from_this();
    const platform::store::ObjectId id = objectId();
    lookup(identifier, country, [weakContext, id, save = std::move(save)](std::optional<TVKCompetitiveProductInfo> info) {
        const auto context = weakContext.lock();
        if (!info || !context) return;
        auto self = std::dynamic_pointer_cast<TVKCompetitiveProduct>(tvk_existingObjectWithId(context, id));
        if (!self || !self->context()) return;
        // A result without a name leaves the one known.
        if (!info->name.isEmpty()) {
            outside_names::Cuts cuts;
            self->setName(cuts.bound(info->name, QStringLiteral("competitor name")));
            cuts.log("TVKCompetitiveProduct");
        }
        if (!info->iconData.isEmpty()) self->setIconData(info->iconData);
        // Runs even when the answer held neither a name nor icon bytes.
        saveCompetitorChange(save, self->context()->shared_from_this());
    });
}

std::shared_ptr<TVKCompetitiveRankingDay> TVKCompetitiveProduct::dailyRankingForRank(qint64 rank, const platform::Date& date) {
    if (!context()) return nullptr;
    auto row = tvk_insertIntoContext<TVKCompetitiveRankingDay>(context()->shared_from_this());
    if (!row) return nullptr;
    row->setCompetitiveProduct(std::static_pointer_cast<TVKCompetitiveProduct>(shared_from_this()));
    row->setDate(date);
    row->setRank(rank);
    // The highest rank starts out equal to the rank given, so 12 sets both to 12. No search is
    // made for a row the day may already have.
    row->setMaxRank(rank);
    return row;
}

std::shared_ptr<TVKCompetitiveRankingHour> TVKCompetitiveProduct::hourlyRankingForRank(qint64 rank, const platform::Date& date) {
    if (!context()) return nullptr;
    auto row = tvk_insertIntoContext<TVKCompetitiveRankingHour>(context()->shared_from_this());
    if (!row) return nullptr;
    row->setCompetitiveProduct(std::static_pointer_cast<TVKCompetitiveProduct>(shared_from_this()));
    row->setDate(date);
    row->setRank(rank);
    // The day is cut in Los Angeles time, not UTC: 05:00 UTC is still the evening before there, so
    // such a row gets the start of that earlier day.
    row->setStartOfDay(kxf_startOfDayWithCalendar(date, tvk_losAngelesCalendar()));
    return row;
}

QVariant TVKCompetitiveProduct::valueForKey(const QString& key) const {
    QVariant value;
    valueForKey(key, &value);
    return value;
}

bool TVKCompetitiveProduct::valueForKey(const QString& key, QVariant* value) const {
    if (key == QLatin1String("nameToDisplay")) {
        const QString n = nameToDisplay();
        *value = n.isNull() ? QVariant() : QVariant(n);
        return true;
    }
    if (key == QLatin1String("urlValue")) {
        *value = urlValue();
        return true;
    }
    return TVKCompetitiveProductBase::valueForKey(key, value);
}

QStringList TVKCompetitiveProduct::keyPathsForValuesAffectingKey(const QString& key) const {
    // These keys are computed, so their sources are listed here: a change of name then counts as a
    // change of nameToDisplay and urlValue as well.
    if (key == QLatin1String("icon"))
        return {QStringLiteral("appleIdentifier"), QStringLiteral("iconData"), QStringLiteral("urlValue")};
    if (key == QLatin1String("nameToDisplay")) return {QStringLiteral("name")};
    if (key == QLatin1String("urlValue")) return {QStringLiteral("appleIdentifier"), QStringLiteral("name")};
    return TVKCompetitiveProductBase::keyPathsForValuesAffectingKey(key);
}

void TVKCompetitiveProduct::willTurnIntoFault() {
    TVKCompetitiveProductBase::willTurnIntoFault();
    // The object may be filled again with other bytes, so the decoded picture must not outlive the
    // fault.
    m_icon.reset();
}
