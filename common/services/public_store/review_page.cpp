/*
 * Turns the text of one customer-reviews page into review dictionaries, then into review objects
 * to save. The constructor does the parsing: it keeps the text and runs either the HTML or the
 * feed parser, which fill the page count and the reviews, and for HTML the ratings too. Success is
 * recorded as the last step of either parser, so a page that stops early reads as not parsed.
 * Later, reviewsToUpdateWithExistingReviews looks up each dictionary in a KnownReviews index and
 * makes or updates review objects in the product's context. The index must be filled with add
 * before match can find anything.
 */
#include "common/services/public_store/review_page.h"

#include "common/framework/utilities/text/string_scanner.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/outside_names.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_review.h"
#include "common/catalogue/store_front.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>

using platform::XmlDocument;
using platform::XmlNode;

namespace {

// XPath has no default namespace, so unprefixed names would miss the feed's elements. The feed
// parser binds this address to the prefix "atom", which its expressions use.
const QString kAtomNamespace = QStringLiteral("http://www.w3.org/2005/Atom");

// The first node's text trimmed; null when there is none, it is empty or the
// expression failed.
QString stringFromXPath(const XmlDocument& document, const QString& expression, const XmlNode& node) {
    // No error object is passed, so an expression that fails is not logged and looks the same to
    // the caller as an absent value.
    const auto nodes = document.nodesForXPath(expression, node);
    if (!nodes || nodes->isEmpty()) return QString();
    const QString text = nodes->first().stringValue().trimmed();
    return text.isEmpty() ? QString() : text;
}

// Keeps "present but empty" apart from "absent": KnownReviews::match takes a null field as missing
// and an empty one as a value to compare.
QString orEmpty(const QString& text) { return text.isNull() ? QStringLiteral("") : text; }

// Null when the separator does not occur, empty when it is the last character. "a=1&id=42" split
// at "=" gives "42".
QString afterLast(const QString& text, QChar separator) {
    const qsizetype at = text.lastIndexOf(separator);
    return at < 0 ? QString() : text.mid(at + 1);
}

}  // namespace

// A null text leaves the fields at their defaults, with parsingSuccessful() false. An empty text
// that is not null still goes to the parser.
ReviewPage::ReviewPage(const QString& contents, std::shared_ptr<TVKProduct> product, const StoreFront* storeFront,
                       quint64 pageNumber, bool isRSS)
    : m_product(std::move(product)), m_storeFront(storeFront), m_pageNumber(pageNumber), m_isRSS(isRSS) {
    if (contents.isNull()) return;
    if (isRSS) {
        m_contents = contents;
        parseRSSPageContents();
        return;
    }
    // An empty "<br></br>" pair is one line break, not two.
    m_contents = contents;
    // A bare "&" before a name can be read as the start of an entity. Text already written as
    // "&amp;displayable-kind" does not contain the searched string and is left alone. From here on
    // contents() gives the altered text, not the one passed in.
    m_contents.replace(QStringLiteral("&displayable-kind"), QStringLiteral("&amp;displayable-kind"));
    m_contents.replace(QStringLiteral("<br></br>"), QStringLiteral("\n"));
    parseHTMLPageContents();
}

// Logs the error with the first 200 characters of the page and says whether there was one. The
// parsers call it for the log line and stop whatever it returns, so a null error stops them
// silently.
bool ReviewPage::hasError(const platform::Error& error) const {
    if (error.isNull()) return false;
    qWarning("Error parsing review document contents: %s >>> product: %s store: %s pageNumber: %llu. Error: %s",
             qPrintable(m_contents.left(200)), m_product ? qPrintable(m_product->name()) : "(null)",
             m_storeFront ? qPrintable(m_storeFront->name()) : "(null)", static_cast<unsigned long long>(m_pageNumber),
             qPrintable(error.debugString()));
    return true;
}

// The label is cut twice, from the right: "4 and a half stars" becomes "4 and a half ", then "4 "
// with 0.5 kept aside, and the sum is 4.5. A label without "star" is read whole.
double ReviewPage::numberOfStarsForLabel(const QString& label) {
    QString part = label;
    const qsizetype star = part.indexOf(QStringLiteral("star"));
    if (star >= 0) part = part.left(star);
    if (part.trimmed().isEmpty()) return 0;
    double extra = 0;
    const qsizetype half = part.indexOf(QStringLiteral("and a half"));
    if (half >= 0) {
        part = part.left(half);
        extra = 0.5;
    }
    part = part.trimmed();
    bool ok = false;
    // The default locale comes first, so a decimal comma is read where that locale uses one. A
    // number it refuses is tried again with a decimal point.
    double value = QLocale().toDouble(part, &ok);
    if (!ok) value = QLocale::c().toDouble(part, &ok);
    return (ok ? value : 0) + extra;
}

// Reads the page's text rather than its parsed tree. The searches must stay in the page's order,
// histogram, label, average, total, then the rows, because each one carries on after the last
// match. A piece that is not found gives no dictionary at all, never a partly filled one.
std::optional<QVariantMap> ReviewPage::scanRatings(const QString& contents, int type, bool isBook, const StoreFront* storeFront,
                                                   const std::shared_ptr<TVKProduct>& product) {
    KXStringScanner scanner(contents);
    if (!scanner.skipUntil(QStringLiteral("<div class=\"ratings-histogram\">"))) return std::nullopt;
    // For the current version a book's label has no version wording, so isBook matters with type 1
    // alone. Other types read the label for all versions.
    const QString label =
        type == 1 ? (isBook ? QStringLiteral(", Average rating:") : QStringLiteral(", Average rating for the current version:"))
                  : QStringLiteral(", Average rating for all versions:");
    if (!scanner.skipUntil(label)) return std::nullopt;
    // The patterns start a number only where a run of digits starts, and take runs
    // possessively, so a page's long runs of digits are passed once, not once per
    // digit; they match what "([\d.]+?)\s*?[rR]atings" and "(\d*) stars?, ..." did.
    if (!scanner.skipUntil(QStringLiteral("[\"']([\\d.]++)\\s*+(and a half)?\\s*+stars?,"))) return std::nullopt;
    // The pattern admits just digits and dots, so the number is read the same way whatever the
    // user's locale. "3 and a half stars" gives 3 from the first capture and 0.5 for the second,
    // 3.5 in all.
    double average = QLocale::c().toDouble(scanner.captures()->value(1));
    if (!scanner.captures()->value(2).isEmpty()) average += 0.5;
    if (!scanner.skipUntil(QStringLiteral("(?<![\\d.])([\\d.]++)\\s*+[rR]atings"))) return std::nullopt;
    const qint64 numberOfRatings = scanner.captures()->value(1).toLongLong();
    QVariantList counts;
    // Each pass takes one row, and prepending turns the order round: rows of 90, 20, 5, 3 and 7
    // ratings from five stars down become 7, 3, 5, 20, 90, so index i holds the count for i + 1
    // stars. The row's own star number is not checked, so the result rests on the page's order.
    for (int i = 0; i < 5; ++i) {
        if (!scanner.skipUntil(QStringLiteral("(?<!\\d)(\\d*+) stars?, (\\d*+) ratings?"))) return std::nullopt;
        counts.prepend(scanner.captures()->value(2).toLongLong());  // the page lists five stars first
    }
    QVariantMap ratings{{QStringLiteral("type"), QVariant::fromValue<quint64>(quint64(type))},
                        {QStringLiteral("averageRating"), average},
                        {QStringLiteral("numberOfRatings"), numberOfRatings},
                        {QStringLiteral("starValues"), counts}};
    // Both keys are left out when their object is null, so a reader must allow for their absence.
    // The store front goes in as a plain pointer, which the dictionary does not own.
    if (storeFront) ratings.insert(QStringLiteral("storeFront"), QVariant::fromValue(storeFront));
    if (product) ratings.insert(QStringLiteral("product"), platform::objectVariant(product));
    return ratings;
}

// Walks the direct children, so a line-break element between two texts, as in "Good<br/>Bad",
// comes out as "Good", a newline and "Bad".
QString ReviewPage::textValueForChildrenOfNode(const XmlNode& node) {
    QString text;
    for (const XmlNode& child : node.children()) {
        const QString part = child.stringValue();
        text += part.isEmpty() ? QStringLiteral("\n") : part;
    }
    return text;
}

// Takes the text apart at its dashes. With reviewer "Ann", "by Ann - Version 2.1 - 3 May" first
// loses the name, then gives "2.1" from between the mark and the next dash, and "3 May" from after
// that dash. Without a version mark the date is what follows the first dash, and without any dash
// it is empty.
void ReviewPage::readUserInfo(const QString& userInfo, const QString& reviewer, QString* version, QString* date) {
    QString rest = userInfo;
    // The name goes first because a dash or "- Version " inside it would be taken for a separator.
    // Just its first occurrence is removed.
    if (!reviewer.isEmpty()) {
        const qsizetype at = rest.indexOf(reviewer);
        if (at >= 0) rest.remove(at, reviewer.size());
    }
    qsizetype position = 0;
    const auto skipSpace = [&] {
        while (position < rest.size() && rest.at(position).isSpace()) ++position;
    };
    QString found;
    const QString versionMark = QStringLiteral("- Version ");
    const qsizetype mark = rest.indexOf(versionMark);
    if (mark >= 0) {
        position = mark + versionMark.size();
        skipSpace();
        const qsizetype dash = rest.indexOf(QLatin1Char('-'), position);
        found = rest.mid(position, dash < 0 ? -1 : dash - position);
        position = dash < 0 ? rest.size() : dash;
    } else {
        const qsizetype dash = rest.indexOf(QLatin1Char('-'));
        position = dash < 0 ? rest.size() : dash + 1;
    }
    skipSpace();
    // After a version, position stands on the dash that ended it, and this steps over it. Without
    // a version the first dash is already passed, so this takes a second one if it follows
    // directly.
    if (position < rest.size() && rest.at(position) == QLatin1Char('-')) ++position;
    QString tail = rest.mid(position);
    const qsizetype end = tail.indexOf(QStringLiteral("endOfString"));
    if (end >= 0) tail = tail.left(end);
    *version = found.trimmed();
    *date = tail.trimmed();
}

// Each early return leaves m_parsingSuccessful false and m_reviews empty, but ratings and page
// count read before it stay set. Callers must test parsingSuccessful() before relying on them.
void ReviewPage::parseHTMLPageContents() {
    platform::Error error;
    auto document = XmlDocument::parseHtml(m_contents, &error);
    if (!document) {
        hasError(error);
        return;
    }
    const bool isBook = m_product && m_product->isIBook();
    // Missing ratings do not fail the page: the optional stays empty and the parsing goes on.
    m_currentVersionRatings = scanRatings(m_contents, 1, isBook, m_storeFront, m_product);
    m_allVersionRatings = scanRatings(m_contents, 0, isBook, m_storeFront, m_product);

    const auto pages = document->nodesForXPath(
        QStringLiteral("//div[contains(@class, 'all-reviews')]//div[@class='paginated-content']/@total-number-of-pages"), {},
        &error);
    if (!pages) {
        hasError(error);
        return;
    }
    // An empty result is not an error: a page without the attribute counts as a single page. A
    // value that is not a number gives 0.
    m_numberOfReviewPages = pages->isEmpty() ? 1 : pages->first().stringValue().trimmed().toLongLong();

    const auto labels = document->nodesForXPath(QStringLiteral("//div[@class='ratings-histogram']/a/@aria-label"), {}, &error);
    if (!labels) {
        hasError(error);
        return;
    }
    // With several histograms on the page the last one in document order supplies the average.
    m_averageStarRating = labels->isEmpty() ? 0 : numberOfStarsForLabel(labels->last().stringValue());

    const auto nodes = document->nodesForXPath(
        QStringLiteral("//div[contains(@class, 'all-reviews')]//div[contains(@class, 'customer-review')]"), {}, &error);
    if (!nodes) {
        hasError(error);
        return;
    }
    QList<QVariantMap> reviews;
    for (const XmlNode& node : *nodes)
        if (auto review = htmlReview(*document, node)) reviews.append(*review);
    m_reviews = reviews;
    m_parsingSuccessful = true;
}

// The expressions start with ".//" to stay inside this review's node; with "//" they would search
// the whole document and give every review the first one's fields. Failed expressions drop the
// review, while a field that is simply absent gets a default or is left out.
std::optional<QVariantMap> ReviewPage::htmlReview(const XmlDocument& document, const XmlNode& node) const {
    platform::Error error;
    // False means the expression failed, not that nothing was found. No match sets a null node,
    // which matters because the callers reuse one variable and would otherwise see the previous
    // field's node.
    const auto first = [&](const QString& expression, XmlNode* out) {
        const auto nodes = document.nodesForXPath(expression, node, &error);
        if (!nodes) return false;
        *out = nodes->isEmpty() ? XmlNode() : nodes->first();
        return true;
    };
    QVariantMap review;
    XmlNode found;
    if (!first(QStringLiteral(".//span[@class='customerReviewTitle']/text()"), &found)) return hasError(error), std::nullopt;
    review.insert(QStringLiteral("title"), found.isNull() ? QStringLiteral("") : found.stringValue());

    if (!first(QStringLiteral(".//div[@class='rating']/@aria-label"), &found)) return hasError(error), std::nullopt;
    review.insert(QStringLiteral("starRating"), found.isNull() ? 0.0 : numberOfStarsForLabel(found.stringValue()));

    if (!first(QStringLiteral(".//a[@class='reviewer']/text()"), &found)) return hasError(error), std::nullopt;
    // Kept untrimmed for readUserInfo, which must find the name in the user-info text exactly as
    // the page has it. The dictionary gets the trimmed form.
    const QString reviewerAsRead = found.isNull() ? QString() : found.stringValue();
    review.insert(QStringLiteral("reviewer"), reviewerAsRead.trimmed());

    if (!first(QStringLiteral(".//span[@class='user-info']"), &found)) return hasError(error), std::nullopt;
    if (!found.isNull()) {
        QString version, date;
        readUserInfo(found.stringValue(), reviewerAsRead, &version, &date);
        review.insert(QStringLiteral("version"), version);
        review.insert(QStringLiteral("date"), date);
    }

    if (!first(QStringLiteral(".//a[@class='reviewer']/@href"), &found)) return hasError(error), std::nullopt;
    const QString profileLink = found.isNull() ? QString() : found.stringValue();
    // The id is whatever follows the last "=", so "?userProfileId=123" gives "123". This relies on
    // the id being the link's last parameter.
    if (profileLink.contains(QStringLiteral("userProfileId=")))
        review.insert(QStringLiteral("userProfileId"), afterLast(profileLink, QLatin1Char('=')));
    else if (profileLink.contains(QStringLiteral("dsid=")))
        review.insert(QStringLiteral("ReviewUserDsid"), afterLast(profileLink, QLatin1Char('=')));

    if (!first(QStringLiteral(".//a[@class='report']/@href"), &found)) return hasError(error), std::nullopt;
    QString reportLink = found.isNull() ? QString() : found.stringValue();
    // A script link holds no address to take the id from, so the address comes from an attribute
    // of the report box instead.
    if (reportLink.contains(QStringLiteral("javascript"))) {
        if (!first(QStringLiteral(".//div[@class='report-a-concern']/@report-a-concern-fragment-url"), &found))
            return hasError(error), std::nullopt;
        reportLink = found.isNull() ? QString() : found.stringValue();
    }
    // A review without a usable report link has no id; it is matched by its words.
    const QString reviewId = afterLast(reportLink, QLatin1Char('='));
    // An empty id must not be stored: KnownReviews::match would take it as an id and never try the
    // words.
    if (!reviewId.isEmpty()) review.insert(QStringLiteral("userReviewId"), reviewId);

    if (!first(QStringLiteral(".//p[contains(@class, 'content')]"), &found)) return hasError(error), std::nullopt;
    review.insert(QStringLiteral("text"), found.isNull() ? QStringLiteral("") : textValueForChildrenOfNode(found));
    return review;
}

void ReviewPage::parseRSSPageContents() {
    platform::Error error;
    auto document = XmlDocument::parseXml(m_contents, &error);
    if (!document) {
        hasError(error);
        return;
    }
    // Both registrations must come before the first query. The feed's own declarations supply the
    // "im" prefix used for rating and version; Atom needs a prefix given here because a default
    // namespace has none.
    document->registerDeclaredNamespaces();
    document->registerNamespace(QStringLiteral("atom"), kAtomNamespace);
    const auto links = document->nodesForXPath(QStringLiteral("//atom:link[contains(@rel, 'last')]/@href"), {}, &error);
    if (!links) {
        hasError(error);
        return;
    }
    const QString last = links->isEmpty() ? QString() : links->first().stringValue();
    if (last.isEmpty()) return;
    // For "/page=7/id=42/" the text from five characters past the mark to the next slash is "7". A
    // link without "page=" leaves the count at its initial 0.
    const qsizetype mark = last.indexOf(QStringLiteral("page="));
    if (mark >= 0) {
        const qsizetype start = mark + 5;
        const qsizetype slash = last.indexOf(QLatin1Char('/'), start);
        m_numberOfReviewPages = last.mid(start, slash < 0 ? -1 : slash - start).toLongLong();
    }
    const auto entries = document->nodesForXPath(QStringLiteral("//atom:entry"), {}, &error);
    if (!entries) {
        hasError(error);
        return;
    }
    QList<QVariantMap> reviews;
    for (const XmlNode& entry : *entries)
        if (auto review = feedEntry(*document, entry)) reviews.append(*review);
    m_reviews = reviews;
    m_parsingSuccessful = true;
}

// Id and rating are required, and an entry without either is skipped without a log line. The other
// fields fall back to empty text.
std::optional<QVariantMap> ReviewPage::feedEntry(const XmlDocument& document, const XmlNode& entry) const {
    const QString reviewId = stringFromXPath(document, QStringLiteral(".//atom:id"), entry);
    if (reviewId.isNull()) return std::nullopt;
    // The feed's entry for the product itself has no rating.
    const QString rating = stringFromXPath(document, QStringLiteral(".//im:rating"), entry);
    if (rating.isNull()) return std::nullopt;
    platform::Error error;
    const auto contents = document.nodesForXPath(QStringLiteral(".//atom:content"), entry, &error);
    if (!contents) return hasError(error), std::nullopt;
    // The rating is a whole number here but a double in htmlReview; KnownReviews::match converts
    // both with toLongLong. The date is passed on as the feed's text, unparsed.
    return QVariantMap{
        {QStringLiteral("userReviewId"), reviewId},
        {QStringLiteral("title"), orEmpty(stringFromXPath(document, QStringLiteral(".//atom:title"), entry))},
        {QStringLiteral("starRating"), rating.toLongLong()},
        {QStringLiteral("reviewer"), orEmpty(stringFromXPath(document, QStringLiteral(".//atom:author/atom:name"), entry))},
        {QStringLiteral("userProfileId"), orEmpty(stringFromXPath(document, QStringLiteral(".//atom:author/atom:uri"), entry))},
        {QStringLiteral("text"), contents->isEmpty() ? QStringLiteral("") : textValueForChildrenOfNode(contents->first())},
        {QStringLiteral("version"), orEmpty(stringFromXPath(document, QStringLiteral(".//im:version"), entry))},
        {QStringLiteral("date"), orEmpty(stringFromXPath(document, QStringLiteral(".//atom:updated"), entry))},
        {QStringLiteral("isRSS"), true},
    };
}

// A plain scan that asks each review in list order. KnownReviews::match keeps the same rule, the
// earliest accepted review wins, without walking the whole list.
ReviewPage::ReviewPtr ReviewPage::reviewDataMatchInReviewArray(const QVariantMap& data, const QList<ReviewPtr>& reviews) {
    for (const ReviewPtr& review : reviews)
        if (review && review->matchesData(data)) return review;
    return nullptr;
}

// Keeps a slot free of repeats and sorted by order, which the binary search needs. A review that
// is added again under a new key keeps its old number: order 2 filed into a slot holding 0 and 4
// lands between them.
void ReviewPage::KnownReviews::file(Slot& slot, const Entry& entry) {
    for (const Entry& filed : slot)
        if (filed.review == entry.review) return;
    const auto at = std::lower_bound(slot.begin(), slot.end(), entry.order,
                                     [](const Entry& filed, qsizetype order) { return filed.order < order; });
    slot.insert(at, entry);
}

// The result points into the slot, so it is good only until the slot changes.
const ReviewPage::KnownReviews::Entry* ReviewPage::KnownReviews::firstAccepted(const Slot& slot, const QVariantMap& data) const {
    // Every candidate is still asked: a review updated since it was filed may no
    // longer match where it was filed.
    for (const Entry& entry : slot)
        if (entry.review && entry.review->matchesData(data)) return &entry;
    return nullptr;
}

// Earlier filings are not removed when a review is added again, so it can sit under old and new
// keys at once. That is why lookups still ask matchesData.
void ReviewPage::KnownReviews::add(const ReviewPtr& review) {
    if (!review) return;
    if (tvk_isNew(review)) m_made.insert(review.get());
    const auto known = m_order.constFind(review.get());
    // The number is the count of distinct reviews seen so far, so the third gets 2. A review
    // already known keeps its first number, and match uses these numbers to find the earliest.
    const Entry entry{known != m_order.constEnd() ? *known : m_order.size(), review};
    if (known == m_order.constEnd()) m_order.insert(review.get(), entry.order);
    if (const QString id = review->userReviewId(); !id.isNull()) {
        file(m_byId[id], entry);
        return;
    }
    // A review without id whose words are not all there never matches by them.
    const auto stars = review->starRating();
    // The 0 merely fills the key when there is no rating; the test below turns such a review away
    // before the key is used.
    Words words{review->reviewer(), review->title(), review->text(), stars.value_or(0)};
    if (words.reviewer.isNull() || words.title.isNull() || words.text.isNull() || !stars) return;
    SameWords& same = m_byWords[words];
    // Null means no version and is filed apart. An empty version that is not null is a key like
    // any other.
    if (const QString version = review->version(); version.isNull()) file(same.anyVersion, entry);
    else file(same.byVersion[version], entry);
}

ReviewPage::ReviewPtr ReviewPage::KnownReviews::match(const QVariantMap& data) const {
    // The dictionary's entries read as TVKReview::matchesData reads them.
    const auto text = [&](const char* key) {
        const QVariant value = data.value(QLatin1String(key));
        return platform::isMissingOrNull(value) || value.isNull() ? QString() : value.toString();
    };
    // An id settles the matter alone: when it is unknown, or its reviews refuse the data, there is
    // no match and the words are not tried.
    if (const QString id = text("userReviewId"); !id.isNull()) {
        const auto found = m_byId.constFind(id);
        const Entry* entry = found != m_byId.constEnd() ? firstAccepted(*found, data) : nullptr;
        return entry ? entry->review : nullptr;
    }
    const QVariant starsValue = data.value(QStringLiteral("starRating"));
    bool isNumber = false;
    // A missing or unreadable rating leaves isNumber false, so it cannot pass for a review with 0
    // stars.
    const qint64 stars = platform::isMissingOrNull(starsValue) ? 0 : starsValue.toLongLong(&isNumber);
    const Words words{text("reviewer"), text("title"), text("text"), stars};
    if (!isNumber || words.reviewer.isNull() || words.title.isNull() || words.text.isNull()) return nullptr;
    const auto same = m_byWords.constFind(words);
    if (same == m_byWords.constEnd()) return nullptr;
    const Entry* any = firstAccepted(same->anyVersion, data);
    const QString version = text("version");
    const auto versioned = version.isNull() ? same->byVersion.constEnd() : same->byVersion.constFind(version);
    const Entry* exact = versioned != same->byVersion.constEnd() ? firstAccepted(*versioned, data) : nullptr;
    // Of the two candidates the one added first wins: an exact version with order 1 beats a
    // versionless review with order 3. Equal numbers mean the same review filed in both places, so
    // either will do.
    const Entry* first = !any ? exact : !exact ? any : exact->order < any->order ? exact : any;
    return first ? first->review : nullptr;
}

QList<ReviewPage::ReviewPtr> ReviewPage::reviewsToUpdateWithExistingReviews(const QList<ReviewPtr>& knownReviews,
                                                                            bool* alreadyHasPage, bool forceUpdate) const {
    // The index is built anew on each call. A caller with many pages does better to keep one
    // KnownReviews and use the other overload.
    KnownReviews known;
    for (const ReviewPtr& review : knownReviews) known.add(review);
    return reviewsToUpdateWithExistingReviews(known, alreadyHasPage, forceUpdate);
}

QList<ReviewPage::ReviewPtr> ReviewPage::reviewsToUpdateWithExistingReviews(const KnownReviews& known, bool* alreadyHasPage,
                                                                            bool forceUpdate) const {
    QList<ReviewPtr> result;
    // Two entries of a page can match the same known review. With forceUpdate it is then updated
    // twice but listed once.
    QSet<const TVKReview*> inResult;
    // Holding a shared pointer keeps the context alive through the loop. It is null when the
    // product or its context is.
    const auto context = m_product && m_product->context() ? m_product->context()->shared_from_this() : nullptr;
    // The page's cuts are told in one line.
    outside_names::Cuts cuts;
    // The page is walked from its last review to its first, so the result is in reverse page
    // order.
    for (auto it = m_reviews.crbegin(); it != m_reviews.crend(); ++it) {
        const QVariantMap& data = *it;
        const ReviewPtr match = known.match(data);
        if (match) {
            if ((tvk_isNew(match) || known.madeInRun(match)) && alreadyHasPage) *alreadyHasPage = true;
            if (forceUpdate) {
                match->updateFromDownloadDictionary(data, m_product, m_storeFront, &cuts);
                if (!inResult.contains(match.get())) {
                    inResult.insert(match.get());
                    result.append(match);
                }
            }
            continue;
        }
        // Without a context no review can be made, but the loop goes on so that known reviews are
        // still matched, flagged and updated.
        if (!context) continue;
        auto review = tvk_insertIntoContext<TVKReview>(context);
        if (!review) continue;
        review->updateFromDownloadDictionary(data, m_product, m_storeFront, &cuts);
        inResult.insert(review.get());
        result.append(review);
    }
    cuts.log("TVKReview");
    return result;
}
