#pragma once
// The one country table: every store country by its names, its two-letter
// code and its numeric identifier (the number stored with report lines,
// rankings and reviews). Read once from "CountryDetails.plist".
//
// The shared table is made on first use (safe under concurrent first use) and
// only read afterwards, so any thread may ask it. Countries live as long as
// their table; the shared table's live for the process.

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class TVKCountry {
public:
    // The country's name is the longest of the names (UTF-16 length); of names
    // of equal length, the first listed.
    TVKCountry(const QStringList& names, const QString& code, qint64 identifier);

    // One entry of the resource: "names" (array of strings), "code" (string),
    // "identifier" (integer). None when a key is missing, of the wrong kind or
    // empty, or when no name is given: such an entry cannot be indexed.
    static std::optional<TVKCountry> countryWithDetails(const QVariantMap& details);

    const QStringList& names() const { return m_names; }
    const QString& name() const { return m_name; }
    const QString& code() const { return m_code; }
    qint64 identifier() const { return m_identifier; }

private:
    QStringList m_names;
    QString m_name;
    QString m_code;
    qint64 m_identifier = 0;
};

class CountryCodeMap {
public:
    // A table of the resource's entries, in order: a later entry with the same
    // name, code or identifier replaces an earlier one. Entries that are not
    // countries (see countryWithDetails) are skipped.
    explicit CountryCodeMap(const QVariantList& details);
    CountryCodeMap(const CountryCodeMap&) = delete;
    CountryCodeMap& operator=(const CountryCodeMap&) = delete;

    // The table of "CountryDetails.plist" (empty, with a warning, when the
    // resource cannot be read).
    static const CountryCodeMap& sharedCountryCodeMap();

    // A two-character text comes back upper-cased; otherwise the text trimmed
    // of spaces and tabs when that leaves two characters (case kept); otherwise
    // the code of the country of that (trimmed) name; otherwise the text as given.
    QString mapToShortForm(const QString& text) const;
    // A text shorter than three characters is taken as a code: the country's
    // name; anything else comes back unchanged.
    QString mapToLongForm(const QString& text) const;

    // Exact matches; null for none.
    const TVKCountry* countryForCode(const QString& code) const;
    const TVKCountry* countryForIdentifier(qint64 identifier) const;

    // "<short form, lower case>.png" and "<...>@2x.png", for a name or a code.
    QString imageNameForCountryName(const QString& text) const;
    QString hiResImageNameForCountryName(const QString& text) const;
    // The flag image of a country of the table, by name or code; a null image
    // for a text that is no country here or a flag that is not in the bundle.
    QImage imageForCountryName(const QString& text) const;

private:
    std::vector<std::unique_ptr<const TVKCountry>> m_countries;
    QHash<QString, const TVKCountry*> m_byName;
    QHash<QString, const TVKCountry*> m_byCode;
    QHash<qint64, const TVKCountry*> m_byIdentifier;

    mutable QMutex m_imageLock;
    mutable QHash<QString, QImage> m_images;
};
