#pragma once
// The Details module's Reviews tab: the stored reviews of the group's products in a
// table with a search field, filtered by app version ("All Versions" or one), the
// ratings breakdown of all versions, of the current version or counted from the
// stored reviews of one version, the selected review's text, a read flag per review
// and translation through the maker's service. Store and service texts are shown as
// plain text. A burst of inserted reviews reloads once, 0.1 s after the last; the
// selected review is kept per group across reloads. The table's order (a click on a
// column's header) is kept in the document's settings. Main thread.

#include "desktop/modules/details/product_module_tab.h"

#include "common/model/managed_object_extensions.h"

#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"

#include "desktop/kit/star_view.h"
#include "desktop/modules/details/ratings_views.h"

#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class Alerts;
class TVKDocumentSettings;
class TVKReview;
class TarvekService;

namespace platform {
class UserDefaults;
}

class TVKReviewsTab : public QObject, public ProductModuleTab {
    Q_OBJECT
public:
    using ReviewPtr = std::shared_ptr<TVKReview>;
    static constexpr int kReloadDelayMs = 100;

    // The table's order, most significant first. Keys: "read", "starRating", "title",
    // "version", "date", "productName".
    struct SortDescriptor {
        QString key;
        bool ascending = true;
        bool operator==(const SortDescriptor&) const = default;
    };
    // Where the attribution leads: the translation provider's page (a user default).
    static inline const QString kTranslationProviderPageKey = QStringLiteral("TVKTranslationProviderPage");

    // settings: where the order is kept (the document's); null keeps it in the
    // defaults given. Failed translations and saves are shown through the alerts (the
    // application's; its own when null).
    TVKReviewsTab(const ManagedObjectContextPtr& context, platform::UserDefaults* defaults,
                  std::shared_ptr<TarvekService> service, TVKDocumentSettings* settings = nullptr,
                  std::shared_ptr<Alerts> alerts = nullptr, QObject* parent = nullptr);
    ~TVKReviewsTab() override;

    // ProductModuleTab
    bool supportsDates() const override { return false; }
    std::shared_ptr<ProductGroup> productGroup() const override { return m_group; }
    // A null group leaves the tab as it is.
    void setProductGroup(const std::shared_ptr<ProductGroup>& group) override;
    void reloadData() override;
    QWidget* view() override;
    QWidget* overlayView() override;

    const QStringList& versions() const { return m_versions; }
    // The version list as shown: "All Versions", then the versions newest first.
    QStringList versionListTitles() const;
    const std::optional<QString>& selectedVersion() const { return m_selectedVersion; }
    QString selectedVersionTitle() const;
    void setSelectedVersion(const std::optional<QString>& version);
    // The reviews of the chosen version, and those the search leaves, in table order.
    const QList<ReviewPtr>& reviews() const { return m_reviews; }
    QList<ReviewPtr> arrangedReviews() const;
    int numberOfUnreadReviews() const { return m_unread; }
    // The breakdown the ratings view shows (null for none).
    platform::store::ManagedObjectPtr shownBreakdown() const;
    // Whether that breakdown is the store's current-version one or counted from reviews.
    enum class BreakdownSource { AllVersions, CurrentVersion, CountedVersion };
    BreakdownSource breakdownSource() const { return m_breakdownSource; }

    void setSearchText(const QString& text);
    ReviewPtr selectedReview() const;
    // Selects the arranged review at the row (-1 clears), as the user would.
    void selectRow(int row);
    void toggleReadUnread(const ReviewPtr& review = nullptr);
    void markAllRead() { markAll(true); }
    void markAllUnread() { markAll(false); }
    void selectNextUnread();
    QList<SortDescriptor> sortDescriptors() const { return m_sort; }
    // Orders the table and keeps the order in the settings.
    void setSortDescriptors(const QList<SortDescriptor>& descriptors);
    // A click on the column's header: its key first, then the earlier ones.
    void sortByColumn(int column, bool ascending);
    // What the settings hold, read forgivingly: unknown keys are dropped, nothing
    // usable gives the date, newest first.
    static QList<SortDescriptor> sortDescriptorsFromValue(const QVariant& value);
    static QVariant valueFromSortDescriptors(const QList<SortDescriptor>& descriptors);
    // The attribution button's action: the provider's page in the browser.
    void translationAttributionClicked();
    QUrl translationProviderPage() const;
    QPushButton* attributionButton() const { return m_attribution; }
    QPushButton* nextUnreadButton() const { return m_nextUnreadButton; }
    // Author, version and date as the review pane writes them (missing ones left out).
    static QString metaLine(const QString& author, const QString& version, const QString& date);
    // The table's key: Space toggles the selected review's flag; answers whether taken.
    bool keyPressed(int key);
    // Translates the selected review or shows its original (Option key as given).
    void toggleTranslation(bool optionKeyDown);
    void setPreferredLanguages(const QStringList& languages) { m_languages = languages; }
    bool translationInProgress() const { return m_translating; }
    QString translationButtonTitle() const;
    QString readButtonTitle() const;
    // Texts shown in the review pane (for pictures and checks).
    QString shownTitle() const;
    QString shownText() const;
    int reloadCount() const { return m_reloadCount; }
    QTableWidget* table() const { return m_table; }
    QString selectionKey() const;

private:
    void buildView();
    void fillTable();
    void updateReviews();
    void saveSelection();
    void restoreSelection();
    void markAll(bool read);
    void save();
    void contextChanged(const platform::Notification& notification);
    void showVersionList();
    void reportTranslationError(const platform::Error& error);

    ManagedObjectContextPtr m_context;
    platform::UserDefaults* m_defaults;
    std::unique_ptr<TVKDocumentSettings> m_ownSettings;
    TVKDocumentSettings* m_settings;
    QList<SortDescriptor> m_sort;
    std::shared_ptr<TarvekService> m_service;
    std::shared_ptr<ProductGroup> m_group;
    QStringList m_versions;
    std::optional<QString> m_selectedVersion;
    QList<ReviewPtr> m_reviews;
    QList<ReviewPtr> m_rows;  // table order (date, newest first)
    QString m_search;
    int m_unread = 0;
    bool m_loading = false;
    bool m_translating = false;
    bool m_filling = false;
    int m_reloadCount = 0;
    BreakdownSource m_breakdownSource = BreakdownSource::AllVersions;
    platform::store::ManagedObjectPtr m_breakdown;
    QStringList m_languages;
    std::shared_ptr<Alerts> m_alerts;
    platform::NotificationCenter::Token m_changeToken;
    QPointer<QTimer> m_reloadTimer;

    QPointer<QWidget> m_view, m_overlay, m_reviewPane;
    QPointer<QTableWidget> m_table;
    QPointer<QLineEdit> m_searchField;
    QPointer<TVKRatingsBreakdownView> m_ratingsView;
    QPointer<TVKStarView> m_overlayStars, m_reviewStars;
    QPointer<QPushButton> m_versionButton, m_readButton, m_translateButton, m_attribution, m_nextUnreadButton;
    QPointer<QLabel> m_unreadLabel, m_reviewTitle, m_reviewMeta;
    QPointer<QPlainTextEdit> m_reviewText;
};
