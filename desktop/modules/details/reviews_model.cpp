/*
 * Turns a product group's stored reviews into the arranged rows of the Reviews tab, and writes
 * read flags and translations back. Setting a group, or a burst of inserted reviews, leads to
 * reloadData, which reads the versions, picks the reviews of all of them, and sorts and searches
 * them into m_rows. A new order or search text only rearranges the reviews already held. Changed
 * flags and fetched translations go into the review objects themselves, are saved through the
 * context and announced with reviewsChanged, without a reload.
 */
#include "desktop/modules/details/reviews_model.h"

#include "desktop/modules/details/details_rules.h"
#include "desktop/shell/alerts.h"
#include "desktop/support/site_links.h"
#include "desktop/shell/screen_save.h"

#include "common/document/document_settings.h"
#include "common/model/product_group.h"
#include "common/model/tvk_review.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/tarvek/tarvek_service.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/context_notifications.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QWidget>
#include <QDebug>
#include <QLocale>
#include <QTimer>

#include <algorithm>

namespace {
// Uses the same translation context as the strings in reviews_query.cpp, so the tab's texts are
// looked up together.
QString reviewsText(const char* text) { return QCoreApplication::translate("TVKReviewsTab", text); }
}  // namespace

// Reads the kept order but no reviews; those come with setProductGroup. The languages are the
// system's until setPreferredLanguages replaces them.
TVKReviewsModel::TVKReviewsModel(const ManagedObjectContextPtr& context, platform::UserDefaults* defaults,
                                 std::shared_ptr<TarvekService> service, TVKDocumentSettings* settings,
                                 std::shared_ptr<Alerts> alerts, QObject* parent)
    : QObject(parent),
      m_context(context),
      m_defaults(defaults),
      m_settings(settings),
      m_service(std::move(service)),
      m_alerts(alerts ? std::move(alerts) : std::make_shared<Alerts>()),
      m_languages(QLocale().uiLanguages()) {
    // m_ownSettings owns the fallback, and m_settings points to whichever is in use, so the other
    // methods use it without a null check.
    if (!m_settings) {
        m_ownSettings = m_defaults ? std::make_unique<TVKDocumentSettings>(*m_defaults) : std::make_unique<TVKDocumentSettings>();
        m_settings = m_ownSettings.get();
    }
    const QString& sortKey = TVKDocumentSettings::kReviewsSortDescriptorsKey;
    // The default has to be registered before the order is read on the next line, so that settings
    // without a kept order give the date, newest first.
    m_settings->setDefault(reviews::valueFromSortDescriptors({{QStringLiteral("date"), false}}), sortKey);
    m_sort = reviews::sortDescriptorsFromValue(m_settings->objectForKeyedSubscript(sortKey));
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(kReloadDelayMs);
    connect(timer, &QTimer::timeout, this, [this] { reloadData(); });
    m_reloadTimer = timer;
    if (m_context) {
        // The observer may outlive the model, so it holds a QPointer, which turns null when the
        // model is destroyed.
        QPointer<TVKReviewsModel> self(this);
        m_changeToken = platform::NotificationCenter::defaultCenter().addObserver(
            platform::store::ObjectsDidChangeNotification, m_context.get(), [self](const platform::Notification& n) {
                if (self) self->contextChanged(n);
            });
    }
}

TVKReviewsModel::~TVKReviewsModel() { m_changeToken = {}; }

// Looks at inserts only. A changed read flag or translation is not an insert, so the model's own
// saves do not cause a reload, which would throw the person back to "All Versions".
void TVKReviewsModel::contextChanged(const platform::Notification& notification) {
    const auto change = platform::store::objectsDidChangeOf(notification);
    if (!change) return;
    const bool reviewsInserted = std::any_of(change->inserted.cbegin(), change->inserted.cend(), [](const auto& object) {
        return object && object->entity() && object->entity()->name() == TVKReview::tvk_entityName();
    });
    // A burst of inserts restarts the delay each time, so it reloads once.
    if (reviewsInserted && m_reloadTimer) m_reloadTimer->start();
}

// Setting the group already shown is not skipped: it reads everything again.
void TVKReviewsModel::setProductGroup(const std::shared_ptr<ProductGroup>& group) {
    if (!group) return;
    m_group = group;
    reloadData();
}

// The versions must be read before setSelectedVersion, which compares the chosen version with the
// last of them. versionChanged is emitted first, then reloaded, both while m_loading is true, so a
// table that selects a row in a directly connected slot does not overwrite the remembered review.
// The search text and the order survive a reload.
void TVKReviewsModel::reloadData() {
    ++m_reloadCount;
    m_loading = true;
    m_versions = reviews::versionsOfGroup(m_group);
    setSelectedVersion(std::nullopt);
    emit reloaded();
    m_loading = false;
}

bool TVKReviewsModel::showsProducts() const { return m_group && m_group->regularProducts().size() > 1; }

QString TVKReviewsModel::selectedVersionTitle() const {
    return m_selectedVersion ? *m_selectedVersion : reviewsText("All Versions");
}

// The version is not checked against m_versions; one that no review has gives an empty list.
void TVKReviewsModel::setSelectedVersion(const std::optional<QString>& version) {
    m_selectedVersion = version;
    m_shown = reviews::reviewsOfVersion(m_group, m_versions, version);
    arrange();
    emit versionChanged();
}

// Counts over the chosen version before the search, unlike markAll. With three unread reviews and
// a search that hides one of them, markAll(true) leaves this at 1.
int TVKReviewsModel::numberOfUnreadReviews() const {
    return int(std::count_if(m_shown.reviews.cbegin(), m_shown.reviews.cend(), [](const auto& r) { return !r->wasRead(); }));
}

// Call this after any change to m_shown, m_sort or m_search; m_rows is a list made at that moment
// and does not follow them.
void TVKReviewsModel::arrange() { m_rows = reviews::arranged(m_shown.reviews, m_sort, m_search); }

void TVKReviewsModel::setSearchText(const QString& text) {
    m_search = text;
    arrange();
    emit rowsChanged();
}

// The trip through the settings' form and back drops unknown and repeated keys, so m_sort and the
// kept value agree. An empty list becomes the date, newest first.
void TVKReviewsModel::setSortDescriptors(const QList<reviews::SortDescriptor>& descriptors) {
    m_sort = reviews::sortDescriptorsFromValue(reviews::valueFromSortDescriptors(descriptors));
    m_settings->setObject(reviews::valueFromSortDescriptors(m_sort), TVKDocumentSettings::kReviewsSortDescriptorsKey);
    arrange();
    emit rowsChanged();
}

QString TVKReviewsModel::selectionKey() const {
    return QStringLiteral("SelectedReview-%1").arg(m_group ? m_group->uniqueIdentifier() : QString());
}

// A null review, as when the selection is cleared, changes nothing but still emits the signal. The
// store is written only when an unread review becomes read.
void TVKReviewsModel::reviewSelected(const ReviewPtr& review, bool remember) {
    if (review && !review->wasRead()) {
        review->setWasRead(true);
        save();
    }
    if (review && remember && !m_loading && m_defaults && m_group)
        m_defaults->setValue(selectionKey(), review->objectId().uriRepresentation());
    emit reviewsChanged();
}

// Searches the rows only, so a remembered review hidden by the version or the search gives null.
// Its stored address stays and is found again once the row is back.
TVKReviewsModel::ReviewPtr TVKReviewsModel::rememberedReview() const {
    if (!m_defaults || !m_group) return nullptr;
    const QString uri = m_defaults->stringForKey(selectionKey());
    if (uri.isEmpty()) return nullptr;
    for (const auto& review : m_rows)
        if (review->objectId().uriRepresentation() == uri) return review;
    return nullptr;
}

// Without a context the changes stay in the review objects only. Callers emit reviewsChanged
// themselves; the callback emits it once more after a refusal.
void TVKReviewsModel::save() {
    if (!m_context) return;
    QPointer<TVKReviewsModel> self(this);
    // Refused, the marks and translations shown are the store's again.
    screens::saveOrReport(m_context, m_alerts, m_anchor, [self] {
        if (self) emit self->reviewsChanged();
    });
}

void TVKReviewsModel::toggleReadUnread(const ReviewPtr& review) {
    if (!review) return;
    review->setWasRead(!review->wasRead());
    save();
    emit reviewsChanged();
}

void TVKReviewsModel::markAll(bool read) {
    for (const auto& review : reviews::arranged(m_shown.reviews, m_sort, m_search)) review->setWasRead(read);
    save();
    emit reviewsChanged();
}

// The first pass runs from the row below to the end, the second over all rows from the top, so the
// given row is tried too. With rows 0 and 2 of four unread, 2 leads past row 3 to 0; if only row 2
// were unread, 2 would be returned. Pass -1 to start at the top; anything lower would index before
// the list.
int TVKReviewsModel::nextUnreadRow(int after) const {
    const auto rows = reviews::arranged(m_shown.reviews, m_sort, m_search);
    for (int pass = 0; pass < 2; ++pass)
        for (int row = pass == 0 ? after + 1 : 0; row < rows.size(); ++row)
            if (!rows.at(row)->wasRead()) return row;
    return -1;
}

QUrl TVKReviewsModel::translationProviderPage() const {
    const QString stored = m_defaults ? m_defaults->stringForKey(kTranslationProviderPageKey) : QString();
    return QUrl(stored.isEmpty() ? QStringLiteral("https://%1/translation").arg(site_links::kSiteName) : stored);
}

// Tries three things in turn: hide a shown translation, show a kept one in the wanted language,
// ask the service. One request runs at a time for the whole model, and while it runs every call is
// ignored, for other reviews too.
void TVKReviewsModel::toggleTranslation(const ReviewPtr& review, bool optionKeyDown) {
    if (!review || m_translating) return;
    const QString language = details::translationLanguageCode(m_languages);
    if (review->showingTranslated()) {
        review->setShouldShowTranslated(false);
        // With the text cleared, the next call finds no kept translation and goes to the service.
        if (optionKeyDown) {
            review->setTranslatedTitle(QString());
            review->setTranslatedText(QString());
            review->setTranslatedLanguageCode(QString());
            save();
        }
        emit reviewsChanged();
        return;
    }
    // A translation kept in another language does not count, so changing the preferred language
    // leads to a new request.
    if (!review->translatedText().isEmpty() && review->translatedLanguageCode() == language && !optionKeyDown) {
        review->setShouldShowTranslated(true);
        emit reviewsChanged();
        return;
    }
    // This is checked before m_translating is set; leaving after that would block later
    // translations, as only the service's callback clears the flag.
    const auto account = TVKTarvekAccount::sharedAccountForContext(m_context);
    if (!m_service || !account) {
        reportTranslationError(platform::Error::make(kTarvekServiceErrorDomain, kTarvekServiceMissingArgument,
                                                     reviewsText("Translating needs a signed-in service account.")));
        return;
    }
    // Set before the request, so that a callback run at once still has the last word on the flag.
    m_translating = true;
    emit reviewsChanged();
    QPointer<TVKReviewsModel> self(this);
    // The callback holds the review by shared pointer, which keeps it alive until the answer. It
    // also keeps the language asked for, so the stored code matches the text even if the preferred
    // languages change meanwhile.
    m_service->translateReview(
        review->title(), review->text(), language, account,
        [self, review, language](const std::optional<TarvekService::Translation>& translation, const platform::Error& error) {
            if (!self) return;
            self->m_translating = false;
            // An answer with empty text counts as a failure. Its error may then be null, which
            // reportTranslationError covers.
            if (translation && !translation->text.isEmpty()) {
                review->setTranslatedTitle(translation->title);
                review->setTranslatedText(translation->text);
                review->setTranslatedLanguageCode(language);
                review->setShouldShowTranslated(true);
                self->save();
            } else {
                self->reportTranslationError(error);
            }
            emit self->reviewsChanged();
        });
}

void TVKReviewsModel::reportTranslationError(const platform::Error& error) {
    qWarning().noquote() << "error translating review:" << error.debugString();
    // Works on a copy, so the log above keeps the error as it came.
    platform::Error shown = error;
    // An unacceptable status shows the client's description as the suggestion.
    if (!shown.isNull() && shown.code() == -1011)
        shown = platform::Error(error.domain(), error.code(),
                                {{QStringLiteral("NSLocalizedRecoverySuggestion"), error.localizedDescription()}});
    if (shown.isNull())
        shown = platform::Error::make(kTarvekServiceErrorDomain, 0, reviewsText("The service could not translate the review."));
    // The message and information are replaced here. The information is the error's description,
    // with the suggestion, if there is one, on a line of its own.
    Alert alert = Alert::fromError(shown);
    alert.message = reviewsText("Translation failed");
    alert.information = shown.localizedDescription();
    const QString suggestion = shown.userInfo().value(QStringLiteral("NSLocalizedRecoverySuggestion")).toString();
    if (!suggestion.isEmpty()) alert.information += QLatin1Char('\n') + suggestion;
    m_alerts->show(m_anchor.data(), alert);
}

// The anchor is not owned; m_anchor turns null when the widget is destroyed.
void TVKReviewsModel::setAlertAnchor(QWidget* anchor) { m_anchor = anchor; }
