/*
 * Builds a country table from resource entries and translates between names, codes and
 * identifiers. Each accepted entry becomes one TVKCountry owned by m_countries, and the three
 * hashes point into it. Lookups then only read those hashes; the flag images are the one thing
 * that changes after construction, and they have a lock. The image lookup goes through
 * mapToShortForm(), so it takes names and codes alike.
 */
#include "common/catalogue/country_code_map.h"

#include "common/framework/utilities/text/resource_lists.h"
#include "platform/foundation/bundle_images.h"
#include "platform/foundation/variant_number.h"

#include <QMutexLocker>
#include <QRegularExpression>
#include <QtDebug>

namespace {

// Spaces and tabs (every space separator), not line breaks.
bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Moves both ends inwards; a text of blanks alone makes them meet and gives an empty text. Unlike
// QString::trimmed(), it leaves line breaks in place.
QString trimBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start))) ++start;
    while (end > start && isBlank(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

}  // namespace

TVKCountry::TVKCountry(const QStringList& names, const QString& code, qint64 identifier)
    : m_names(names), m_code(code), m_identifier(identifier) {
    for (const QString& name : names)
        if (name.size() > m_name.size()) m_name = name;
}

std::optional<TVKCountry> TVKCountry::countryWithDetails(const QVariantMap& details) {
    const QVariant code = details.value(QStringLiteral("code"));
    const QVariant identifier = details.value(QStringLiteral("identifier"));
    const QVariant names = details.value(QStringLiteral("names"));
    // The type is tested first because toString() would also turn a number into text and let it
    // pass as a code.
    if (code.typeId() != QMetaType::QString || code.toString().isEmpty()) return std::nullopt;
    if (!platform::isInteger(identifier)) return std::nullopt;
    if (names.typeId() != QMetaType::QVariantList) return std::nullopt;
    QStringList nameList;
    // Unusable names are dropped one by one; the entry fails only when none is left.
    for (const QVariant& name : names.toList())
        if (name.typeId() == QMetaType::QString && !name.toString().isEmpty()) nameList.append(name.toString());
    if (nameList.isEmpty()) return std::nullopt;
    return TVKCountry(nameList, code.toString(), identifier.toLongLong());
}

CountryCodeMap::CountryCodeMap(const QVariantList& details) {
    for (const QVariant& entry : details) {
        // An entry that is no dictionary becomes an empty map here and is refused like one without
        // keys.
        std::optional<TVKCountry> country = TVKCountry::countryWithDetails(entry.toMap());
        if (!country) {
            qWarning() << "Country table: skipping an entry without names, code or identifier:" << entry;
            continue;
        }
        // Each country has its own allocation, so the pointers in the hashes stay good while the
        // vector grows. A country replaced in a hash stays owned here.
        m_countries.push_back(std::make_unique<const TVKCountry>(std::move(*country)));
        const TVKCountry* added = m_countries.back().get();
        for (const QString& name : added->names()) m_byName.insert(name, added);
        m_byCode.insert(added->code(), added);
        m_byIdentifier.insert(added->identifier(), added);
    }
}

const CountryCodeMap& CountryCodeMap::sharedCountryCodeMap() {
    // Runs once per process: after a failed read the empty table stays, and the file is not tried
    // again.
    static const CountryCodeMap shared([] {
        const std::optional<QVariantList> details =
            kxf_arrayWithContentsOfFileFromResources(QStringLiteral("CountryDetails.plist"));
        if (!details) qWarning() << "Country table: CountryDetails.plist cannot be read";
        return details.value_or(QVariantList());
    }());
    return shared;
}

QString CountryCodeMap::mapToShortForm(const QString& text) const {
    // Two characters are taken as a code without asking the table: "us" gives "US" and "zz" gives
    // "ZZ". " us " has four characters, fails this test and comes back from the next one as "us".
    if (text.size() == 2) return text.toUpper();
    const QString trimmed = trimBlanks(text);
    if (trimmed.size() == 2) return trimmed;
    if (const TVKCountry* country = m_byName.value(trimmed)) return country->code();
    return text;
}

QString CountryCodeMap::mapToLongForm(const QString& text) const {
    // The text is not trimmed here. A short text that is no code of the table falls through and is
    // returned unchanged.
    if (text.size() < 3) {
        if (const TVKCountry* country = m_byCode.value(text.toUpper())) return country->name();
    }
    return text;
}

// The case must match the table's: no upper-casing is done here, unlike in mapToLongForm().
const TVKCountry* CountryCodeMap::countryForCode(const QString& code) const { return m_byCode.value(code); }

const TVKCountry* CountryCodeMap::countryForIdentifier(qint64 identifier) const { return m_byIdentifier.value(identifier); }

QString CountryCodeMap::imageNameForCountryName(const QString& text) const {
    // Lower-casing evens out the mixed case mapToShortForm() may return. A text unknown to the
    // table still gives a name: "Atlantis" becomes "atlantis.png".
    return mapToShortForm(text).toLower() + QStringLiteral(".png");
}

QString CountryCodeMap::hiResImageNameForCountryName(const QString& text) const {
    return mapToShortForm(text).toLower() + QStringLiteral("@2x.png");
}

QImage CountryCodeMap::imageForCountryName(const QString& text) const {
    // Only a code of the table names a file: any other text (a user's or a
    // report's) never becomes part of a path.
    static const QRegularExpression twoLetters(QStringLiteral("^[A-Z]{2}$"));
    // Upper-cased again because a trimmed code keeps its case, and the table is searched by exact
    // text.
    const QString code = mapToShortForm(text).toUpper();
    // Both tests are needed: countryWithDetails() accepts any non-empty code, so being in the
    // table does not prove that a code is two plain letters.
    if (!m_byCode.contains(code) || !twoLetters.match(code).hasMatch()) return QImage();
    // Held through the loading as well, so two threads asking for the same flag load it once;
    // other flags wait meanwhile.
    QMutexLocker locker(&m_imageLock);
    auto found = m_images.constFind(code);
    if (found != m_images.constEnd()) return *found;
    const QImage image = platform::bundleImage(code.toLower());
    // A null image is kept too, so a flag that could not be loaded is not looked for again.
    m_images.insert(code, image);
    return image;
}
