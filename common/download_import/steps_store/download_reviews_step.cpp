/*
 * Reads customer reviews and star ratings page by page, for each store front and each product with
 * sales there, in one loop on the step's own thread. For such a pair the first page gives the
 * ratings and the number of pages, and further pages are read until one is already known, a limit
 * is met or a page is lost. Members carry what the pairs have in common: the number of refusals,
 * the switch to the feed, whether a page was lost, and the averages gathered per product. Those
 * decide at the end whether star ratings and download dates are updated. Reviews are saved after
 * each page, so a stop keeps the pages saved before it.
 */
#include "common/download_import/steps_store/download_reviews_step.h"

#include "common/download_import/steps_store/store_front_requests.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/model/context_defaults.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/report_dates.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_ratings_breakdown.h"
#include "common/model/tvk_review.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/public_store/itunes_version.h"
#include "common/services/public_store/press_kit.h"
#include "common/services/public_store/review_page.h"
#include "common/catalogue/store_front.h"
#include "platform/foundation/user_defaults.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

// Bounds the HTML pages of one product in one store front; the feed has a smaller bound of its own
// in downloadReviewsForProduct.
std::atomic<quint64> s_maxHtmlPages{1000};

}  // namespace

std::shared_ptr<DownloadReviewsStep> DownloadReviewsStep::stepWithProductIds(const ProductIds& productIds, bool forceDownload,
                                                                             const std::weak_ptr<TVKDocument>& document) {
    return TVKProductGroupStep::stepWithProductIds<DownloadReviewsStep>(productIds, forceDownload, document);
}

bool DownloadReviewsStep::shouldDownloadForProduct(const ProductPtr& product) const {
    return product && product->downloadReviews();
}

// A setting of zero or below falls back to the default. Despite the name the limit holds for one
// product in one store front, because the count it is compared with starts anew for each such
// pair.
qint64 DownloadReviewsStep::maxReviewsPerRun() const {
    const qint64 value = tvk_userDefaultsForContext(context()).integerForKey(kMaxReviewsPerRunKey);
    return value > 0 ? value : kDefaultMaxReviewsPerRun;
}

quint64 DownloadReviewsStep::maxHtmlPages() { return s_maxHtmlPages.load(); }
void DownloadReviewsStep::setMaxHtmlPages(quint64 pages) { s_maxHtmlPages.store(pages); }

// Used both to group the stored reviews and to look a group up, so the two sides cannot drift
// apart. The product must not be null.
QString DownloadReviewsStep::reviewKey(const ProductPtr& product, qint64 countryIdentifier) {
    return product->objectId().uriRepresentation() + QLatin1Char('|') + QString::number(countryIdentifier);
}

void DownloadReviewsStep::runStep() {
    if (failedWithoutRemotes()) return;
    const auto group = loadProductGroup();
    if (group->regularProducts().isEmpty()) {
        done();
        return;
    }
    updateProgressMessage(QStringLiteral("Downloading reviews..."), true);
    if (PressKit::isPressAccount(TVKTarvekAccount::sharedAccountForContext(context()))) {
        // The press kit fills the reviews in when none are stored at all. A count that fails is
        // read as 0 and fills them too.
        if (tvk_countInContext(TVKReview::tvk_entityName(), context()).value_or(0) == 0)
            remotes()->pressKit().updateReviewsForProducts(group->regularProducts());
        updateReviewDownloadDates(group);
        done();
        return;
    }
    updateReviewsForProductsInGroup(group);
}

void DownloadReviewsStep::updateReviewsForProductsInGroup(const std::shared_ptr<ProductGroup>& group) {
    // Comes first and saves on its own, so the repair does not depend on how the download ends.
    fixBadReviewDates();
    QList<ProductPtr> products = group->regularProducts();
    // A product the store cannot be asked about is told once, not once per store front.
    products.removeIf([](const ProductPtr& product) { return !StoreFrontRequests::isAskable(product); });
    std::stable_sort(products.begin(), products.end(),
                     [](const ProductPtr& a, const ProductPtr& b) { return a->name() < b->name(); });
    const auto& byIdentifier = StoreFront::storeFrontsByCountryIdentifier();
    QList<qint64> identifiers = byIdentifier.keys();
    std::sort(identifiers.begin(), identifiers.end(),
              [&](qint64 a, qint64 b) { return byIdentifier.value(a)->compareByName(*byIdentifier.value(b)) < 0; });
    if (stepCancelled()) return;
    // Read once for the whole run. It does not take in reviews added later, which does no harm:
    // each pair of product and store front is visited once.
    const QHash<QString, QList<ReviewPtr>> existing = reviewsByProductIdAndCountryIdentifier();
    // Keeps averages of an earlier run out of this one.
    m_averageStarRatings.clear();

    // Read once per product, not once per product and store front.
    QList<QSet<qint64>> countriesWithSales;
    // Runs parallel to products and is read by the same index below, so products must not be
    // sorted or shortened from here on.
    countriesWithSales.reserve(products.size());
    for (const ProductPtr& product : products) {
        if (stepCancelled()) return;
        const QList<qint64> countries = product->countryIdentifiersWithSales();
        countriesWithSales.append(QSet<qint64>(countries.cbegin(), countries.cend()));
    }

    const quint64 total = quint64(products.size()) * quint64(identifiers.size());
    for (qsizetype s = 0; s < identifiers.size() && !stepCancelled(); ++s) {
        const StoreFront* storeFront = byIdentifier.value(identifiers[s]);
        if (!storeFront) {
            qWarning("Unrecognized store front for country identifier %lld", static_cast<long long>(identifiers[s]));
            continue;
        }
        for (qsizetype p = 0; p < products.size(); ++p) {
            if (stepCancelled()) break;
            // Set before the sales test, so skipped pairs move the bar too. With 3 products and 10
            // store fronts, the second product in the third store front shows 2 * 3 + 1 + 1 = 8 of
            // 30.
            updateProgressCurrentValue(quint64(s) * quint64(products.size()) + quint64(p) + 1, total);
            const ProductPtr& product = products[p];
            if (!countriesWithSales[p].contains(identifiers[s])) continue;
            downloadReviewsForProduct(product, *storeFront, existing.value(reviewKey(product, identifiers[s])));
        }
    }
    if (!stepCancelled()) {
        // Once the run has gone over to the feed, which brings no ratings, the averages cover just
        // the store fronts read before. The stored star ratings are then left as they are.
        if (!m_useRSS) {
            updateProgressMessage(QStringLiteral("Updating average star ratings..."), true);
            updateAverageStarRatings(products);
        }
        // Cleared after the loop has run through; a stop leaves the wish in place for the next
        // run.
        for (const ProductPtr& product : products) product->setForceUpdateAllReviews(false);
    }
    if (stepCancelled()) return;
    // A run that lost pages on the way keeps the dates it had, so the next run is
    // not taken for a complete one.
    if (m_fetchFailed)
        markFailed(platform::Error::make(QStringLiteral("TarvekReviewsDownload"), 1,
                                         QStringLiteral("Some review pages could not be downloaded.")));
    else updateReviewDownloadDates(group);
    done();
}

// Repairs stored reviews whose date is missing or lies before 2000 by parsing their original text
// again. It is done once: a flag in the user defaults ends later calls at the top.
void DownloadReviewsStep::fixBadReviewDates() {
    platform::UserDefaults& defaults = tvk_userDefaultsForContext(context());
    if (defaults.boolForKey(kReviewDatesFixedKey)) return;
    const platform::Date limit = tvk_dateFromReportString(QStringLiteral("01/01/2000"), tvk_pacificUSTimeZone());
    const auto reviews =
        tvk_findInContext<TVKReview>(context(), QStringLiteral("(date < %@ || date == nil)"), {QVariant::fromValue(limit)});
    for (const ReviewPtr& review : reviews.value_or(QList<ReviewPtr>())) {
        const QString text = review->dateString();
        if (text.isNull()) continue;
        // The text may come from a page or from the feed. A reading in the page's form that fails
        // or does not lie after the limit is refused, and the feed's form is tried. The second
        // result is taken as it is, so text that fits neither leaves the review without a date.
        platform::Date date = TVKReview::parseITunesDateString(text);
        if (date.isNull() || !(limit < date)) date = TVKReview::parseRSSDateString(text);
        review->setDate(date);
    }
    // Recorded only once the repaired dates are written: a run cancelled or failing
    // before its own save repeats the repair next time.
    const ManagedObjectContextPtr ctx = context();
    platform::Error error;
    if (!tvk_save(ctx, &error)) {
        qWarning("The repaired review dates could not be saved (%s)", qPrintable(error.debugString()));
        return;
    }
    // Without a parent the save above was the final one. With a parent it has just handed the
    // changes up, and they still have to be saved there.
    const ManagedObjectContextPtr parent = ctx->parent();
    if (!parent) {
        defaults.setValue(kReviewDatesFixedKey, true);
        return;
    }
    // Runs on the parent's queue, so the flag may be set after this method has returned. The block
    // holds the parent, which keeps it alive until then.
    parent->perform([parent, &defaults] {
        platform::Error parentError;
        if (!tvk_save(parent, &parentError)) {
            qWarning("The repaired review dates could not be written (%s)", qPrintable(parentError.debugString()));
            return;
        }
        defaults.setValue(kReviewDatesFixedKey, true);
    });
}

QHash<QString, QList<DownloadReviewsStep::ReviewPtr>> DownloadReviewsStep::reviewsByProductIdAndCountryIdentifier() {
    QHash<QString, QList<ReviewPtr>> grouped;
    const auto reviews = tvk_findAllInContext(TVKReview::tvk_entityName(), context());
    for (const ReviewPtr& review : tvk_typed<TVKReview>(reviews.value_or(ManagedObjectList()))) {
        const auto product = review->product();
        const auto country = review->countryIdentifier();
        // Without a product or a country no key can be built, so such reviews are not compared
        // with the pages.
        if (!product || !country) continue;
        grouped[reviewKey(product, *country)].append(review);
    }
    return grouped;
}

void DownloadReviewsStep::addDelayIfNecessary() const {
    // The feed is read without a pause.
    if (m_useRSS) return;
    // The pause between pages hears a stop too: a quit waits for this queue.
    QDeadlineTimer pause(remotes()->config().reviewPageDelay);
    // Sleeps in slices of at most 50 ms: a delay of 120 ms takes about three, and a stop is
    // noticed after the current one.
    while (!pause.hasExpired() && !stepCancelled())
        QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(pause.remainingTime(), 1, 50)));
}

// Fetches one page, with the feed standing in for a refused HTML page. Null means there is nothing
// to work with, because the answer was refused or could not be parsed, and the caller then leaves
// this product and store front.
DownloadReviewsStep::PagePtr DownloadReviewsStep::downloadReviewPage(quint64 page, const ProductPtr& product,
                                                                     const StoreFront& storeFront, bool useRSS) {
    const StoreFrontRequests requests(remotes()->config().publicStoreUrl);
    PagePtr reviewPage = requests.reviewPageForProduct(storeFront, product, page, useRSS);
    if (!useRSS && checkPageForForbidden(reviewPage)) reviewPage = requests.reviewPageForProduct(storeFront, product, 1, true);
    // Tested after the feed has been tried, so a refused page that the feed replaced does not
    // count as lost.
    if (reviewPage->fetchFailed()) m_fetchFailed = true;
    if (reviewPage->wasForbidden() || !reviewPage->parsingSuccessful()) return nullptr;
    return reviewPage;
}

// Counts as well as tests, so it must be called once per page. The first two refusals of a run
// replace just the refused page by the feed; the third sets m_useRSS, and later pages come from
// the feed directly.
bool DownloadReviewsStep::checkPageForForbidden(const PagePtr& page) {
    if (!page->wasForbidden()) return false;
    ++m_forbiddenCount;
    if (m_forbiddenCount <= 2) return true;
    if (!m_useRSS && tvk_userDefaultsForContext(context()).boolForKey(ITunesVersion::kLogForbiddenErrorsKey))
        qWarning(
            "Notice: Unable to retrieve reviews using the normal method. Usually this means that too many "
            "requests for reviews have occurred in a small period. Moving to an alternate method to grab reviews.");
    m_useRSS = true;
    return true;
}

void DownloadReviewsStep::downloadReviewsForProduct(const ProductPtr& product, const StoreFront& storeFront,
                                                    const QList<ReviewPtr>& existingReviews) {
    const PagePtr first = downloadReviewPage(1, product, storeFront, m_useRSS);
    // Waits even if no page came back, since the request was made all the same.
    addDelayIfNecessary();
    if (!first) return;
    updateRatingsForStoreFront(storeFront, first);

    // Kept over the pages: each page looks its reviews up, never the whole list.
    ReviewPage::KnownReviews known;
    for (const ReviewPtr& review : existingReviews) known.add(review);
    const bool force = product->forceUpdateAllReviews();
    updateProgressMessage(QStringLiteral("Downloading reviews from %1 for %2...").arg(storeFront.name(), product->name()), false);
    // Page by page messages are shown where many pages are to be expected: when all reviews are
    // read again, or none are stored yet.
    const bool showPages = force || existingReviews.isEmpty();
    const qint64 maxReviews = maxReviewsPerRun();
    // Writes the warning itself and therefore stands last in the conditions below, where it is not
    // reached if reading ends anyway. Pages are kept whole, so the limit can be passed: with a
    // limit of 100 and 40 new reviews a page, the counts are 40, 80 and 120, and reading ends
    // after the third page.
    const auto limitReached = [&] {
        if (known.madeInRunCount() < maxReviews) return false;
        qWarning("Reviews: %lld new reviews of %s in %s kept, the most one run keeps (%lld); the next run reads on",
                 static_cast<long long>(known.madeInRunCount()), qPrintable(product->name()), qPrintable(storeFront.name()),
                 static_cast<long long>(maxReviews));
        return true;
    };
    const bool goOn = processPage(first, known, force);
    // Saved before deciding whether to read on, so the last page read is kept as well.
    savePage();
    if (!goOn || first->numberOfReviewPages() < 2 || limitReached()) return;

    quint64 lastPage = quint64(first->numberOfReviewPages());
    // The feed is read for ten pages at most: 25 announced pages become 10, 4 stay 4.
    if (m_useRSS) lastPage = std::min<quint64>(lastPage, 10);
    // The store names the number of pages; a page limit keeps one product and store
    // from holding the run for ever.
    if (!m_useRSS && lastPage > maxHtmlPages()) {
        qWarning("Reviews: reading %llu of the %llu pages of %s in %s", static_cast<unsigned long long>(maxHtmlPages()),
                 static_cast<unsigned long long>(lastPage), qPrintable(product->name()), qPrintable(storeFront.name()));
        lastPage = maxHtmlPages();
    }
    for (quint64 page = 2; page <= lastPage; ++page) {
        // A product may have a thousand pages: a stop is heard before each.
        if (stepCancelled()) return;
        if (showPages)
            updateProgressMessage(QStringLiteral("%1 - Downloading page %2/%3 for %4...")
                                      .arg(storeFront.name())
                                      .arg(page)
                                      .arg(lastPage)
                                      .arg(product->name()),
                                  false);
        const PagePtr next = downloadReviewPage(page, product, storeFront, m_useRSS);
        addDelayIfNecessary();
        // A lost page ends this product in this store front; the run goes on with the next pair.
        if (!next) return;
        const bool more = processPage(next, known, force);
        savePage();
        if (!more || limitReached()) return;
    }
}

void DownloadReviewsStep::savePage() {
    // After a stop nothing more is written. A save that fails is logged and does not end the run.
    if (stepCancelled()) return;
    platform::Error error;
    if (!tvk_saveWithParent(context(), &error))
        qWarning("Reviews: a page of reviews could not be saved (%s)", qPrintable(error.debugString()));
}

// Brings the stored reviews up to date with one page and answers whether to read the next. Without
// force a page that is already held ends the reading; with force it goes on through known pages. A
// stop always answers false.
bool DownloadReviewsStep::processPage(const PagePtr& page, ReviewPage::KnownReviews& knownReviews, bool force) {
    if (page->processed()) return true;
    bool alreadyHasPage = false;
    const QList<ReviewPtr> changed = page->reviewsToUpdateWithExistingReviews(knownReviews, &alreadyHasPage, force);
    // Later pages are compared with these too, so a review that moves to the next page during the
    // reading is recognised there.
    for (const ReviewPtr& review : changed) knownReviews.add(review);
    page->setProcessed(true);
    if (stepCancelled()) return false;
    return force || !alreadyHasPage;
}

void DownloadReviewsStep::updateRatingsForStoreFront(const StoreFront& storeFront, const PagePtr& page) {
    const ProductPtr& product = page->product();
    // The feed has no ratings; what is stored stays.
    if (page->isRSS()) {
        // The bare lookup puts an empty list in place if the product has none, which marks it as
        // visited for updateAverageStarRatings; a list already there is not changed.
        m_averageStarRatings[product.get()];
        return;
    }
    // Stored breakdowns are told apart by this number: 0 for all versions, 1 for the current one.
    const std::pair<qint64, std::optional<QVariantMap>> types[] = {{0, page->allVersionRatings()},
                                                                   {1, page->currentVersionRatings()}};
    for (const auto& [type, ratings] : types) {
        auto stored = TVKRatingsBreakdown::findByProduct(product, storeFront, type);
        if (stored && ratings) {
            stored->updateFromBreakdownDictionary(*ratings);
        } else if (stored) {
            // The page no longer gives these ratings, so the stored ones would be out of date.
            tvk_delete(stored);
        } else if (ratings) {
            auto breakdown = tvk_insertIntoContext<TVKRatingsBreakdown>(context());
            if (breakdown) breakdown->updateFromBreakdownDictionary(*ratings);
        }
    }
    QList<double>& averages = m_averageStarRatings[product.get()];
    // A 0 stands for no average and is left out: with 4, 5 and 0 the mean stays 4.5 instead of
    // falling to 3.
    if (page->averageStarRating() > 0) averages.append(page->averageStarRating());
}

void DownloadReviewsStep::updateAverageStarRatings(const QList<ProductPtr>& products) {
    for (const ProductPtr& product : products) {
        const auto it = m_averageStarRatings.constFind(product.get());
        if (it == m_averageStarRatings.constEnd()) continue;
        double sum = 0;
        for (double value : *it) sum += value;
        product->setStarRating(it->isEmpty() ? 0.0 : sum / double(it->size()));
    }
}

// Called for a press account and after a run that lost no page. One instant is used for all
// accounts of the group.
void DownloadReviewsStep::updateReviewDownloadDates(const std::shared_ptr<ProductGroup>& group) {
    const platform::Date now = platform::Date::now();
    for (const auto& account : group->connectAccounts())
        if (account) account->setReviewDownloadDate(now);
}
