#include "desktop/modules/details/reviews_tab.h"

#include "desktop/kit/star_view.h"
#include "desktop/modules/details/details_rules.h"
#include "desktop/modules/details/ratings_views.h"

#include "desktop/shell/alerts.h"
#include "desktop/shell/login_sheet.h"
#include "desktop/shell/screen_save.h"

#include "common/catalogue/store_front.h"
#include "common/document/document_settings.h"
#include "common/model/product_group.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_review.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/tarvek/tarvek_service.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/context_notifications.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

enum Column { ReadColumn, StarsColumn, TitleColumn, VersionColumn, DateColumn, ProductColumn, ColumnCount };

class ReadDotDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem plain = option;
        plain.text.clear();
        QStyledItemDelegate::paint(painter, plain, QModelIndex());
        tvk_drawReadUnreadDot(*painter, option.rect, index.data(Qt::UserRole).toBool());
    }
};

// The table hands Space to the tab.
class ReviewsTable : public QTableWidget {
public:
    ReviewsTable(TVKReviewsTab* tab, QWidget* parent) : QTableWidget(parent), m_tab(tab) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (m_tab->keyPressed(event->key())) return;
        QTableWidget::keyPressEvent(event);
    }

private:
    TVKReviewsTab* m_tab;
};

const QStringList& sortKeys() {
    static const QStringList keys{QStringLiteral("read"),    QStringLiteral("starRating"), QStringLiteral("title"),
                                  QStringLiteral("version"), QStringLiteral("date"),       QStringLiteral("productName")};
    return keys;  // in column order
}

template <typename T>
int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareReviews(const std::shared_ptr<TVKReview>& a, const std::shared_ptr<TVKReview>& b, const QString& key) {
    if (key == QLatin1String("read")) return threeWay(a->wasRead(), b->wasRead());
    if (key == QLatin1String("starRating")) return threeWay(a->starRating().value_or(0), b->starRating().value_or(0));
    if (key == QLatin1String("title"))
        return QString::localeAwareCompare(a->titleByEscapingHTML().toCaseFolded(), b->titleByEscapingHTML().toCaseFolded());
    if (key == QLatin1String("version")) return threeWay(a->version(), b->version());
    if (key == QLatin1String("date")) return threeWay(a->date().referenceSeconds(), b->date().referenceSeconds());
    if (key == QLatin1String("productName")) {
        const QString an = a->product() ? a->product()->nameToDisplay() : QString();
        const QString bn = b->product() ? b->product()->nameToDisplay() : QString();
        return QString::localeAwareCompare(an.toCaseFolded(), bn.toCaseFolded());
    }
    return 0;
}

QString textForSearch(const std::shared_ptr<TVKReview>& review) {
    return review->title() + QLatin1Char('\n') + review->text() + QLatin1Char('\n') + review->reviewer() +
           QLatin1Char('\n') + review->translatedTitle() + QLatin1Char('\n') + review->translatedText();
}
}  // namespace

TVKReviewsTab::TVKReviewsTab(const ManagedObjectContextPtr& context, platform::UserDefaults* defaults,
                             std::shared_ptr<TarvekService> service, TVKDocumentSettings* settings,
                             std::shared_ptr<Alerts> alerts, QObject* parent)
    : QObject(parent), m_context(context), m_defaults(defaults), m_settings(settings), m_service(std::move(service)),
      m_languages(QLocale().uiLanguages()), m_alerts(alerts ? std::move(alerts) : std::make_shared<Alerts>()) {
    if (!m_settings) {
        m_ownSettings = m_defaults ? std::make_unique<TVKDocumentSettings>(*m_defaults)
                                   : std::make_unique<TVKDocumentSettings>();
        m_settings = m_ownSettings.get();
    }
    const QString& sortKey = TVKDocumentSettings::kReviewsSortDescriptorsKey;
    m_settings->setDefault(valueFromSortDescriptors({{QStringLiteral("date"), false}}), sortKey);
    m_sort = sortDescriptorsFromValue(m_settings->objectForKeyedSubscript(sortKey));
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(kReloadDelayMs);
    connect(timer, &QTimer::timeout, this, [this] { reloadData(); });
    m_reloadTimer = timer;
    if (m_context) {
        QPointer<TVKReviewsTab> self(this);
        m_changeToken = platform::NotificationCenter::defaultCenter().addObserver(
            platform::store::ObjectsDidChangeNotification, m_context.get(), [self](const platform::Notification& n) {
                if (self) self->contextChanged(n);
            });
    }
}

TVKReviewsTab::~TVKReviewsTab() {
    if (m_view && !m_view->parent()) delete m_view;
    if (m_overlay && !m_overlay->parent()) delete m_overlay;
}

void TVKReviewsTab::contextChanged(const platform::Notification& notification) {
    const auto change = platform::store::objectsDidChangeOf(notification);
    if (!change) return;
    const bool reviewsInserted = std::any_of(change->inserted.cbegin(), change->inserted.cend(), [](const auto& object) {
        return object && object->entity() && object->entity()->name() == TVKReview::tvk_entityName();
    });
    // A burst of inserts restarts the delay each time, so it reloads once.
    if (reviewsInserted && m_reloadTimer) m_reloadTimer->start();
}

void TVKReviewsTab::setProductGroup(const std::shared_ptr<ProductGroup>& group) {
    if (!group) return;
    m_group = group;
    reloadData();
}

QString TVKReviewsTab::selectionKey() const {
    return QStringLiteral("SelectedReview-%1").arg(m_group ? m_group->uniqueIdentifier() : QString());
}

void TVKReviewsTab::reloadData() {
    ++m_reloadCount;
    m_loading = true;
    QStringList versions;
    if (m_group)
        for (const auto& review : m_group->reviews()) versions.append(review->version());
    m_versions = details::sortedVersions(versions);
    if (m_table) m_table->setColumnHidden(ProductColumn, !(m_group && m_group->regularProducts().size() > 1));
    setSelectedVersion(std::nullopt);
    restoreSelection();
    updateReviews();
    m_loading = false;
}

QStringList TVKReviewsTab::versionListTitles() const { return details::versionListTitles(m_versions); }

QString TVKReviewsTab::selectedVersionTitle() const {
    return m_selectedVersion ? *m_selectedVersion : tr("All Versions");
}

void TVKReviewsTab::setSelectedVersion(const std::optional<QString>& version) {
    m_selectedVersion = version;
    m_reviews.clear();
    if (m_group)
        for (const auto& review : m_group->reviews())
            if (!version || review->version() == *version) m_reviews.append(review);
    double stars = m_group ? m_group->starRating() : 0;
    if (!version) {
        m_breakdownSource = BreakdownSource::AllVersions;
        m_breakdown = m_group && StoreFront::groupOfAllStoreFronts()
                          ? m_group->breakdownSummaryForStoreFront(*StoreFront::groupOfAllStoreFronts(), 0)
                          : nullptr;
    } else if (!m_versions.isEmpty() && *version == m_versions.last()) {
        m_breakdownSource = BreakdownSource::CurrentVersion;
        m_breakdown = m_group && StoreFront::groupOfAllStoreFronts()
                          ? m_group->breakdownSummaryForStoreFront(*StoreFront::groupOfAllStoreFronts(), 1)
                          : nullptr;
    } else {
        m_breakdownSource = BreakdownSource::CountedVersion;
        m_breakdown = m_group ? m_group->reviewBreakdownForVersion(*version) : nullptr;
    }
    if (version && m_breakdown) stars = m_breakdown->valueForKey(QStringLiteral("averageRating")).toDouble();
    if (m_ratingsView) m_ratingsView->setBreakdown(m_breakdown);
    if (m_overlayStars) m_overlayStars->setNumberOfStars(stars);
    if (m_versionButton) m_versionButton->setText(selectedVersionTitle() + QStringLiteral("  ▾"));
    fillTable();
    updateReviews();
}

platform::store::ManagedObjectPtr TVKReviewsTab::shownBreakdown() const { return m_breakdown; }

QList<TVKReviewsTab::ReviewPtr> TVKReviewsTab::arrangedReviews() const {
    QList<ReviewPtr> sorted = m_reviews;
    const QList<SortDescriptor> sort = m_sort;
    std::stable_sort(sorted.begin(), sorted.end(), [&sort](const ReviewPtr& a, const ReviewPtr& b) {
        for (const SortDescriptor& descriptor : sort) {
            const int order = compareReviews(a, b, descriptor.key);
            if (order != 0) return descriptor.ascending ? order < 0 : order > 0;
        }
        return false;
    });
    if (m_search.isEmpty()) return sorted;
    QList<ReviewPtr> found;
    for (const auto& review : sorted)
        if (textForSearch(review).contains(m_search, Qt::CaseInsensitive)) found.append(review);
    return found;
}

void TVKReviewsTab::fillTable() {
    const ReviewPtr selected = selectedReview();
    m_rows = arrangedReviews();
    if (!m_table) return;
    m_filling = true;
    m_table->clearContents();
    m_table->setRowCount(int(m_rows.size()));
    for (int row = 0; row < m_rows.size(); ++row) {
        const auto& review = m_rows.at(row);
        auto* read = new QTableWidgetItem;
        read->setData(Qt::UserRole, review->wasRead());
        m_table->setItem(row, ReadColumn, read);
        // Texts from the store go in as plain item text, never as markup.
        m_table->setItem(row, StarsColumn, new QTableWidgetItem(details::starText(double(review->starRating().value_or(0)))));
        m_table->setItem(row, TitleColumn, new QTableWidgetItem(review->titleByEscapingHTML()));
        m_table->setItem(row, VersionColumn, new QTableWidgetItem(review->version()));
        m_table->setItem(row, DateColumn, new QTableWidgetItem(review->formattedDisplayDateString()));
        m_table->setItem(row, ProductColumn,
                         new QTableWidgetItem(review->product() ? review->product()->nameToDisplay() : QString()));
    }
    if (selected) {
        const int row = int(m_rows.indexOf(selected));
        if (row >= 0) m_table->selectRow(row);
    }
    m_filling = false;
}

TVKReviewsTab::ReviewPtr TVKReviewsTab::selectedReview() const {
    if (!m_table) return nullptr;
    const auto rows = m_table->selectionModel() ? m_table->selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty()) return nullptr;
    const int row = rows.first().row();
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

void TVKReviewsTab::selectRow(int row) {
    view();
    if (row < 0 || row >= m_rows.size()) {
        m_table->clearSelection();
        return;
    }
    m_table->selectRow(row);
    m_table->scrollToItem(m_table->item(row, TitleColumn));
}

void TVKReviewsTab::setSearchText(const QString& text) {
    m_search = text;
    if (m_searchField && m_searchField->text() != text) {
        const QSignalBlocker blocker(m_searchField);
        m_searchField->setText(text);
    }
    fillTable();
    if (!selectedReview() && !m_rows.isEmpty()) selectRow(0);
    updateReviews();
}

void TVKReviewsTab::save() {
    if (!m_context) return;
    QPointer<TVKReviewsTab> self(this);
    // Refused, the marks and translations shown are the store's again.
    screens::saveOrReport(m_context, m_alerts, m_view.data(), [self] {
        if (self) self->updateReviews();
    });
}

void TVKReviewsTab::toggleReadUnread(const ReviewPtr& given) {
    const ReviewPtr review = given ? given : selectedReview();
    if (!review) return;
    review->setWasRead(!review->wasRead());
    save();
    updateReviews();
}

void TVKReviewsTab::markAll(bool read) {
    // Over what the version filter and the search left.
    for (const auto& review : arrangedReviews()) review->setWasRead(read);
    save();
    updateReviews();
}

void TVKReviewsTab::selectNextUnread() {
    const auto rows = arrangedReviews();
    const int current = selectedReview() ? int(rows.indexOf(selectedReview())) : -1;
    for (int pass = 0; pass < 2; ++pass)
        for (int row = pass == 0 ? current + 1 : 0; row < rows.size(); ++row)
            if (!rows.at(row)->wasRead()) {
                selectRow(row);
                return;
            }
}

bool TVKReviewsTab::keyPressed(int key) {
    if (key != Qt::Key_Space) return false;
    toggleReadUnread();
    return true;
}

void TVKReviewsTab::updateReviews() {
    m_unread = int(std::count_if(m_reviews.cbegin(), m_reviews.cend(), [](const auto& r) { return !r->wasRead(); }));
    if (!m_view) return;
    const ReviewPtr review = selectedReview();
    m_reviewPane->setVisible(bool(review));
    if (m_table)
        for (int row = 0; row < m_rows.size(); ++row)
            if (auto* item = m_table->item(row, ReadColumn)) item->setData(Qt::UserRole, m_rows.at(row)->wasRead());
    m_unreadLabel->setText(tr("%n unread", nullptr, m_unread));
    const bool translated = review && review->showingTranslated();
    if (review) {
        m_reviewStars->setNumberOfStars(double(review->starRating().value_or(0)));
        m_reviewTitle->setText(shownTitle());
        m_reviewMeta->setText(
            metaLine(review->reviewerByEscapingHTML(), review->version(), review->formattedDisplayDateString()));
        m_reviewText->setPlainText(shownText());
    }
    m_readButton->setText(readButtonTitle());
    m_translateButton->setText(translationButtonTitle());
    m_translateButton->setEnabled(!m_translating);
    m_attribution->setVisible(translated);
}

QString TVKReviewsTab::shownTitle() const {
    const ReviewPtr review = selectedReview();
    return review ? review->titleByEscapingHTML() : QString();
}

QString TVKReviewsTab::shownText() const {
    const ReviewPtr review = selectedReview();
    return review ? review->textByEscapingHTML() : QString();
}

QString TVKReviewsTab::readButtonTitle() const {
    const ReviewPtr review = selectedReview();
    return review && review->wasRead() ? tr("Mark Unread") : tr("Mark Read");
}

QString TVKReviewsTab::translationButtonTitle() const {
    if (m_translating) return tr("Translating...");
    const ReviewPtr review = selectedReview();
    return review && review->showingTranslated() ? tr("Show Original") : tr("Translate");
}

void TVKReviewsTab::saveSelection() {
    if (m_loading || !m_defaults || !m_group) return;
    if (const ReviewPtr review = selectedReview())
        m_defaults->setValue(selectionKey(), review->objectId().uriRepresentation());
}

void TVKReviewsTab::restoreSelection() {
    if (!m_defaults || !m_group) return;
    const QString uri = m_defaults->stringForKey(selectionKey());
    if (uri.isEmpty()) return;
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row)->objectId().uriRepresentation() == uri) {
            if (m_table) selectRow(row);
            return;
        }
}

QString TVKReviewsTab::metaLine(const QString& author, const QString& version, const QString& date) {
    QStringList parts;
    for (const QString& part : {author, version, date})
        if (!part.trimmed().isEmpty()) parts << part;
    return parts.join(QStringLiteral(" \u00B7 "));
}

QList<TVKReviewsTab::SortDescriptor> TVKReviewsTab::sortDescriptorsFromValue(const QVariant& value) {
    QList<SortDescriptor> descriptors;
    for (const QVariant& entry : value.toList()) {
        const QVariantMap map = entry.toMap();
        const QString key = map.value(QStringLiteral("key")).toString();
        if (!sortKeys().contains(key)) continue;
        if (std::any_of(descriptors.cbegin(), descriptors.cend(), [&](const auto& d) { return d.key == key; })) continue;
        descriptors.append({key, map.value(QStringLiteral("ascending")).toBool()});
    }
    if (descriptors.isEmpty()) descriptors.append({QStringLiteral("date"), false});
    return descriptors;
}

QVariant TVKReviewsTab::valueFromSortDescriptors(const QList<SortDescriptor>& descriptors) {
    QVariantList list;
    for (const SortDescriptor& descriptor : descriptors)
        list.append(QVariantMap{{QStringLiteral("key"), descriptor.key},
                                {QStringLiteral("ascending"), descriptor.ascending}});
    return list;
}

void TVKReviewsTab::setSortDescriptors(const QList<SortDescriptor>& descriptors) {
    m_sort = sortDescriptorsFromValue(valueFromSortDescriptors(descriptors));
    m_settings->setObject(valueFromSortDescriptors(m_sort), TVKDocumentSettings::kReviewsSortDescriptorsKey);
    if (m_table && !m_sort.isEmpty()) {
        const QSignalBlocker blocker(m_table->horizontalHeader());
        m_table->horizontalHeader()->setSortIndicator(int(sortKeys().indexOf(m_sort.first().key)),
                                                      m_sort.first().ascending ? Qt::AscendingOrder
                                                                               : Qt::DescendingOrder);
    }
    fillTable();
    updateReviews();
}

void TVKReviewsTab::sortByColumn(int column, bool ascending) {
    if (column < 0 || column >= sortKeys().size()) return;
    QList<SortDescriptor> descriptors{{sortKeys().at(column), ascending}};
    for (const SortDescriptor& earlier : m_sort)
        if (earlier.key != descriptors.first().key && descriptors.size() < 3) descriptors.append(earlier);
    setSortDescriptors(descriptors);
}

QUrl TVKReviewsTab::translationProviderPage() const {
    const QString stored = m_defaults ? m_defaults->stringForKey(kTranslationProviderPageKey) : QString();
    return QUrl(stored.isEmpty() ? QStringLiteral("https://%1/translation").arg(login_sheet::kSiteName) : stored);
}

void TVKReviewsTab::translationAttributionClicked() {
    const QUrl page = translationProviderPage();
    // Only a web page leaves the application.
    if (login_sheet::opensInBrowser(page)) QDesktopServices::openUrl(page);
}

void TVKReviewsTab::toggleTranslation(bool optionKeyDown) {
    const ReviewPtr review = selectedReview();
    if (!review || m_translating) return;
    const QString language = details::translationLanguageCode(m_languages);
    if (review->showingTranslated()) {
        review->setShouldShowTranslated(false);
        if (optionKeyDown) {
            review->setTranslatedTitle(QString());
            review->setTranslatedText(QString());
            review->setTranslatedLanguageCode(QString());
            save();
        }
        updateReviews();
        return;
    }
    if (!review->translatedText().isEmpty() && review->translatedLanguageCode() == language && !optionKeyDown) {
        review->setShouldShowTranslated(true);
        updateReviews();
        return;
    }
    const auto account = TVKTarvekAccount::sharedAccountForContext(m_context);
    if (!m_service || !account) {
        const platform::Error error = platform::Error::make(kTarvekServiceErrorDomain, kTarvekServiceMissingArgument,
                                                            tr("Translating needs a signed-in service account."));
        reportTranslationError(error);
        return;
    }
    m_translating = true;
    updateReviews();
    QPointer<TVKReviewsTab> self(this);
    m_service->translateReview(review->title(), review->text(), language, account,
                               [self, review, language](const std::optional<TarvekService::Translation>& translation,
                                                        const platform::Error& error) {
                                   if (!self) return;
                                   self->m_translating = false;
                                   if (translation && !translation->text.isEmpty()) {
                                       review->setTranslatedTitle(translation->title);
                                       review->setTranslatedText(translation->text);
                                       review->setTranslatedLanguageCode(language);
                                       review->setShouldShowTranslated(true);
                                       self->save();
                                   } else {
                                       self->reportTranslationError(error);
                                   }
                                   self->updateReviews();
                               });
}

void TVKReviewsTab::reportTranslationError(const platform::Error& error) {
    qWarning().noquote() << "error translating review:" << error.debugString();
    platform::Error shown = error;
    // An unacceptable status shows the client's description as the suggestion.
    if (!shown.isNull() && shown.code() == -1011)
        shown = platform::Error(error.domain(), error.code(),
                                {{QStringLiteral("NSLocalizedRecoverySuggestion"), error.localizedDescription()}});
    if (shown.isNull())
        shown = platform::Error::make(kTarvekServiceErrorDomain, 0, tr("The service could not translate the review."));
    Alert alert = Alert::fromError(shown);
    alert.message = tr("Translation failed");
    alert.information = shown.localizedDescription();
    const QString suggestion = shown.userInfo().value(QStringLiteral("NSLocalizedRecoverySuggestion")).toString();
    if (!suggestion.isEmpty()) alert.information += QLatin1Char('\n') + suggestion;
    m_alerts->show(m_view.data(), alert);
}

void TVKReviewsTab::showVersionList() {
    if (!m_versionButton) return;
    QMenu menu;
    const QStringList titles = versionListTitles();
    for (int i = 0; i < titles.size(); ++i) {
        QAction* action = menu.addAction(titles.at(i));
        const std::optional<QString> version = i == 0 ? std::nullopt : std::optional<QString>(titles.at(i));
        connect(action, &QAction::triggered, this, [this, version] { setSelectedVersion(version); });
    }
    menu.exec(m_versionButton->mapToGlobal(QPoint(0, m_versionButton->height())));
}

QWidget* TVKReviewsTab::overlayView() {
    view();
    return m_overlay;
}

QWidget* TVKReviewsTab::view() {
    if (!m_view) buildView();
    return m_view;
}

void TVKReviewsTab::buildView() {
    m_overlay = new QWidget;
    m_overlay->setObjectName(QStringLiteral("reviewsOverlay"));
    auto* strip = new QHBoxLayout(m_overlay);
    strip->setContentsMargins(16, 4, 16, 4);
    m_overlayStars = new TVKStarView(m_overlay);
    m_overlayStars->setStarWell(true);
    m_overlayStars->setFixedSize(96, 22);
    m_versionButton = new QPushButton(m_overlay);
    m_versionButton->setFlat(true);
    m_versionButton->setStyleSheet(QStringLiteral("color: rgb(80, 48, 4); font-weight: bold;"));  // 4.5:1 on the gold band
    connect(m_versionButton, &QPushButton::clicked, this, [this] { showVersionList(); });
    m_searchField = new QLineEdit(m_overlay);
    m_searchField->setPlaceholderText(tr("Search"));
    m_searchField->setAccessibleName(tr("Search Reviews"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setFixedWidth(200);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) { setSearchText(text); });
    strip->addWidget(m_overlayStars);
    strip->addWidget(m_versionButton);
    strip->addStretch();
    strip->addWidget(m_searchField);

    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("reviewsTab"));
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top = new QWidget(m_view);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(16, 10, 16, 10);
    m_ratingsView = new TVKRatingsBreakdownView(top);
    m_ratingsView->setFixedSize(m_ratingsView->sizeHint());
    m_unreadLabel = new QLabel(top);
    m_unreadLabel->setTextFormat(Qt::PlainText);
    auto* markAllReadButton = new QPushButton(tr("Mark All Read"), top);
    connect(markAllReadButton, &QPushButton::clicked, this, [this] { markAllRead(); });
    topLayout->addWidget(m_ratingsView);
    topLayout->addStretch();
    m_nextUnreadButton = new QPushButton(tr("Next Unread"), top);
    m_nextUnreadButton->setAccessibleName(tr("Select Next Unread"));
    m_nextUnreadButton->setToolTip(tr("Select the next unread review"));
    connect(m_nextUnreadButton, &QPushButton::clicked, this, [this] { selectNextUnread(); });
    topLayout->addWidget(m_unreadLabel);
    topLayout->addWidget(m_nextUnreadButton);
    topLayout->addWidget(markAllReadButton);
    layout->addWidget(top);

    auto* splitter = new QSplitter(Qt::Vertical, m_view);
    m_table = new ReviewsTable(this, splitter);
    m_table->setAccessibleName(tr("Reviews"));
    m_table->setColumnCount(ColumnCount);
    m_table->setHorizontalHeaderLabels({QString(), tr("Rating"), tr("Title"), tr("Version"), tr("Date"), tr("Product")});
    m_table->setItemDelegateForColumn(ReadColumn, new ReadDotDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(22);
    m_table->horizontalHeader()->setSectionResizeMode(TitleColumn, QHeaderView::Stretch);
    m_table->setColumnWidth(ReadColumn, 22);
    m_table->setColumnWidth(StarsColumn, 80);
    m_table->setColumnWidth(VersionColumn, 70);
    m_table->setColumnWidth(DateColumn, 110);
    m_table->setColumnWidth(ProductColumn, 140);
    // A click on a column's header orders the table by it; the order is kept.
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    if (!m_sort.isEmpty())
        header->setSortIndicator(int(sortKeys().indexOf(m_sort.first().key)),
                                 m_sort.first().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
        sortByColumn(column, order == Qt::AscendingOrder);
    });
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const int row = m_table->rowAt(point.y());
        if (row < 0 || row >= m_rows.size()) return;
        const ReviewPtr review = m_rows.at(row);
        QMenu menu;
        menu.addAction(review->wasRead() ? tr("Mark Unread") : tr("Mark Read"), this,
                       [this, review] { toggleReadUnread(review); });
        menu.addSeparator();
        menu.addAction(tr("Mark All Read"), this, [this] { markAllRead(); });
        menu.addAction(tr("Mark All Unread"), this, [this] { markAllUnread(); });
        menu.exec(m_table->viewport()->mapToGlobal(point));
    });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        if (m_filling) return;
        const ReviewPtr review = selectedReview();
        if (review && !review->wasRead()) {
            review->setWasRead(true);
            save();
        }
        updateReviews();
        saveSelection();
    });
    connect(m_table, &QTableWidget::cellClicked, this, [this](int, int column) {
        if (column == ReadColumn) toggleReadUnread();
    });

    m_reviewPane = new QWidget(splitter);
    auto* pane = new QVBoxLayout(m_reviewPane);
    pane->setContentsMargins(16, 10, 16, 10);
    auto* heading = new QHBoxLayout;
    m_reviewStars = new TVKStarView(m_reviewPane);
    m_reviewStars->setFixedSize(90, 18);
    m_reviewTitle = new QLabel(m_reviewPane);
    m_reviewTitle->setTextFormat(Qt::PlainText);
    QFont titleFont = m_reviewTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() + 1);
    m_reviewTitle->setFont(titleFont);
    m_readButton = new QPushButton(m_reviewPane);
    connect(m_readButton, &QPushButton::clicked, this, [this] { toggleReadUnread(); });
    m_translateButton = new QPushButton(m_reviewPane);
    connect(m_translateButton, &QPushButton::clicked, this,
            [this] { toggleTranslation(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier); });
    heading->addWidget(m_reviewStars);
    heading->addWidget(m_reviewTitle, 1);
    heading->addWidget(m_readButton);
    heading->addWidget(m_translateButton);
    pane->addLayout(heading);
    m_reviewMeta = new QLabel(m_reviewPane);
    m_reviewMeta->setObjectName(QStringLiteral("reviewMeta"));
    m_reviewMeta->setTextFormat(Qt::PlainText);
    m_reviewMeta->setStyleSheet(QStringLiteral("color: #77776f;"));
    pane->addWidget(m_reviewMeta);
    m_reviewText = new QPlainTextEdit(m_reviewPane);
    m_reviewText->setReadOnly(true);
    m_reviewText->setFrameShape(QFrame::NoFrame);
    QFont textFont(QStringLiteral("Helvetica Neue"));
    textFont.setPixelSize(14);
    m_reviewText->setFont(textFont);
    m_reviewText->setStyleSheet(QStringLiteral("color: rgb(120, 120, 115);"));
    pane->addWidget(m_reviewText, 1);
    m_attribution = new QPushButton(tr("Translated by %1").arg(login_sheet::kSiteName), m_reviewPane);
    m_attribution->setAccessibleName(m_attribution->text());
    m_attribution->setFlat(true);
    m_attribution->setCursor(Qt::PointingHandCursor);
    connect(m_attribution, &QPushButton::clicked, this, [this] { translationAttributionClicked(); });
    m_attribution->setStyleSheet(QStringLiteral("color: grey; text-align: right;"));
    pane->addWidget(m_attribution, 0, Qt::AlignRight);
    splitter->addWidget(m_table);
    splitter->addWidget(m_reviewPane);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);

    m_table->setColumnHidden(ProductColumn, !(m_group && m_group->regularProducts().size() > 1));
    if (m_overlayStars) m_overlayStars->setNumberOfStars(m_group ? m_group->starRating() : 0);
    m_versionButton->setText(selectedVersionTitle() + QStringLiteral("  ▾"));
    m_ratingsView->setBreakdown(m_breakdown);
    fillTable();
    m_loading = true;
    restoreSelection();
    m_loading = false;
    updateReviews();
}
