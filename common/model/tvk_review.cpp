/*
 * Fills a review from a downloaded dictionary, recognises it in later downloads and prepares its
 * texts for display. The update and the match read entries through the same helpers and shorten
 * names the same way, so a stored review can be compared with fresh data. The display methods
 * choose between original and translation from the stored language code and an in-memory switch.
 * Changes to that switch are announced to observers, and the key path table links derived values
 * to the fields behind them.
 */
#include "common/model/tvk_review.h"

#include "common/framework/utilities/dates/date_text.h"
#include "common/framework/utilities/formatting/formatters.h"
#include "common/model/tvk_product.h"
#include "common/model/outside_names.h"
#include "common/catalogue/store_front.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/html_entities.h"
#include "platform/foundation/key_value_coding.h"

namespace {

const QString kLineBreakTag = QStringLiteral("<br/>");

// A text entry of a downloaded dictionary; null when missing or null.
QString textEntry(const QVariantMap& data, const QString& key) {
    const QVariant value = data.value(key);
    // Tests both for the platform's own missing or null marker and for a null QVariant. A text
    // that is present but empty passes and stays different from a missing one.
    if (platform::isMissingOrNull(value) || value.isNull()) return QString();
    return value.toString();
}

// A whole-number entry (a number, or a text of one); none when missing or not a number.
std::optional<qint64> integerEntry(const QVariantMap& data, const QString& key) {
    const QVariant value = data.value(key);
    if (platform::isMissingOrNull(value) || value.isNull()) return std::nullopt;
    bool ok = false;
    // The flag tells a real 0 from a failed conversion: "5" gives 5, "five" gives none.
    const qint64 number = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

QString withLineBreaks(const QString& text) {
    QString out = text;
    return out.replace(kLineBreakTag, QStringLiteral("\n"));
}

}  // namespace

void TVKReview::updateFromDownloadDictionary(const QVariantMap& data, const std::shared_ptr<TVKProduct>& product,
                                             const StoreFront* storeFront, outside_names::Cuts* cuts) {
    outside_names::Cuts own;
    // Shortened names are noted in the caller's collection when there is one, and own then
    // receives nothing.
    outside_names::Cuts& told = cuts ? *cuts : own;
    setProduct(product);
    if (dateDownloaded().isNull()) setDateDownloaded(platform::Date::now());
    setTitle(told.bound(textEntry(data, QStringLiteral("title")), QStringLiteral("review title")));
    setReviewer(told.bound(textEntry(data, QStringLiteral("reviewer")), QStringLiteral("reviewer name")));
    setStarRating(integerEntry(data, QStringLiteral("starRating")));
    // The text is stored at full length, unlike title, reviewer and version; matchesData depends
    // on this difference.
    setText(textEntry(data, QStringLiteral("text")));
    setCountryIdentifier(storeFront ? storeFront->countryIdentifier() : std::nullopt);
    setVersion(told.bound(textEntry(data, QStringLiteral("version")), QStringLiteral("version")));
    own.log("TVKReview");
    setDateString(textEntry(data, QStringLiteral("date")));
    // A missing "isRSS" reads as false, so the date is then parsed in the store page's form.
    // dateString must already be set, because the parsers read it back.
    const bool fromFeed = data.value(QStringLiteral("isRSS")).toBool();
    setDate(fromFeed ? parseRSSDateString(dateString()) : parseITunesDateString(dateString()));
    setUserReviewId(textEntry(data, QStringLiteral("userReviewId")));
    setUserProfileId(textEntry(data, QStringLiteral("userProfileId")));
    setUserDSID(textEntry(data, QStringLiteral("ReviewUserDsid")));
    setRead(false);
}

bool TVKReview::matchesData(const QVariantMap& data) const {
    const QString reviewId = userReviewId();
    // A stored id decides alone: a download without an id, or with another one, doesn't match even
    // if all its words are equal.
    if (!reviewId.isNull()) {
        const QString other = textEntry(data, QStringLiteral("userReviewId"));
        return !other.isNull() && other == reviewId;
    }
    // Without the store's id: the same words, stars and (when known) version, the
    // names as they are kept.
    auto same = [&](const QString& mine, const QString& key, bool isName = true) {
        // Names were shortened when stored, so the downloaded one is shortened before comparing;
        // otherwise a long title would never equal its own stored form. The review text is
        // compared whole.
        const QString other = isName ? outside_names::bounded(textEntry(data, key)) : textEntry(data, key);
        // A null on either side is no match, so two reviews that both lack a title aren't taken
        // for the same one.
        return !mine.isNull() && !other.isNull() && mine == other;
    };
    if (!same(reviewer(), QStringLiteral("reviewer")) || !same(title(), QStringLiteral("title")) ||
        !same(text(), QStringLiteral("text"), false))
        return false;
    const auto stars = starRating();
    const auto otherStars = integerEntry(data, QStringLiteral("starRating"));
    // Stars must be known on both sides; two absent ratings don't count as equal.
    if (!stars || !otherStars || *stars != *otherStars) return false;
    const QString ownVersion = version();
    // A review with a stored version doesn't match a download that has none.
    return ownVersion.isNull() || same(ownVersion, QStringLiteral("version"));
}

platform::Date TVKReview::parseRSSDateString(const QString& text) {
    // The feed writes the offset as "-07:00"; the pattern reads "-0700". Only colons
    // after the time (from the 21st character) go.
    QString normalized = text;
    // Date, "T", time and the offset's sign fill exactly 20 characters, as in
    // "2013-05-01T12:34:56-". The tail "07:00" becomes "0700", while the colons of the time stay.
    // Shorter texts go to the parser unchanged.
    if (normalized.size() > 20) {
        QString tail = normalized.mid(20);
        normalized = normalized.left(20) + tail.remove(u':');
    }
    // The fixed locale keeps the user's regional settings from changing how the pattern is read.
    return kxf_dateFromString(normalized, QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ"), platform::TimeZone(),
                              QStringLiteral("en_US_POSIX"));
}

platform::Date TVKReview::parseITunesDateString(const QString& text) {
    // The month is an English abbreviation, so the locale is fixed here as well.
    return kxf_dateFromString(text, QStringLiteral("MMM dd, yyyy"), platform::TimeZone(), QStringLiteral("en-us"));
}

QString TVKReview::titleByEscapingHTML() const {
    const QString translated = translatedTitle();
    // The translated title is used when the switch is on, a language code is stored and the title
    // itself is present. Title and text are tested separately, so one can appear translated while
    // the other falls back to the original.
    const bool useTranslation = shouldShowTranslated() && !translated.isNull() && canShowTranslated();
    return platform::unescapeHtmlEntities(useTranslation ? translated : title());
}

QString TVKReview::textByEscapingHTML() const {
    const QString translated = translatedText();
    const bool useTranslation = shouldShowTranslated() && !translated.isNull() && canShowTranslated();
    // Entities are replaced before line breaks are made, so a tag that arrives as "&lt;br/&gt;"
    // also becomes a line break. Swapping the two steps would show it as text.
    return withLineBreaks(platform::unescapeHtmlEntities(useTranslation ? translated : text()));
}

QString TVKReview::reviewerByEscapingHTML() const { return withLineBreaks(platform::unescapeHtmlEntities(reviewer())); }

bool TVKReview::canShowTranslated() const { return !translatedLanguageCode().isNull(); }

void TVKReview::setShouldShowTranslated(bool show) {
    // The member holds the opposite of the argument, hence the negation. An unchanged choice
    // returns early and sends observers no notice.
    if (m_hideTranslation == !show) return;
    // The change has to lie between the will and did calls for observers to see the old and the
    // new value.
    willChangeValueForKey(QStringLiteral("shouldShowTranslated"));
    m_hideTranslation = !show;
    didChangeValueForKey(QStringLiteral("shouldShowTranslated"));
}

bool TVKReview::showingTranslated() const { return canShowTranslated() && shouldShowTranslated(); }

bool TVKReview::setWasRead(bool wasRead, platform::Error* error) { return setRead(wasRead, error); }

QString TVKReview::storeCountry() const {
    const auto country = countryIdentifier();
    // A review without a country and a country without a store front both end as a null name.
    const StoreFront* front = country ? StoreFront::storeFrontForCountryIdentifier(*country) : nullptr;
    return front ? front->name() : QString();
}

QString TVKReview::formattedDisplayDateString() const { return Formatters::mediumDateFormatter().stringFromDate(date()); }

QString TVKReview::formattedDownloadDate() const { return Formatters::shortDateFormatter().stringFromDate(dateDownloaded()); }

// Lists, for a derived key, the stored keys whose change makes it stale, so that its observers are
// told. When a getter starts to read another field, its list here needs that field too.
QStringList TVKReview::keyPathsForValuesAffectingKey(const QString& key) const {
    if (key == QLatin1String("titleByEscapingHTML"))
        return {QStringLiteral("title"), QStringLiteral("shouldShowTranslated"), QStringLiteral("translatedTitle")};
    if (key == QLatin1String("textByEscapingHTML"))
        return {QStringLiteral("text"), QStringLiteral("shouldShowTranslated"), QStringLiteral("translatedText")};
    if (key == QLatin1String("storeCountry")) return {QStringLiteral("countryIdentifier")};
    // A new original title also counts as a change of its translation, and the same holds for the
    // text below.
    if (key == QLatin1String("translatedTitle")) return {QStringLiteral("title")};
    if (key == QLatin1String("translatedText")) return {QStringLiteral("text")};
    if (key == QLatin1String("showingTranslated"))
        return {QStringLiteral("shouldShowTranslated"), QStringLiteral("translatedLanguageCode")};
    // Keys not handled above keep the dependencies the base class declares.
    return TVKReviewBase::keyPathsForValuesAffectingKey(key);
}
