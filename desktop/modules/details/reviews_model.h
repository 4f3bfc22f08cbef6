#pragma once
// The Reviews tab's state: the group's versions and the chosen one, its reviews and
// breakdown, the table's order (kept in the document's settings) and search, the
// arranged rows, the read flags and translations the person changes, and the review
// remembered per group. Which row is selected is the table's; the model is told.
//
// A burst of inserted reviews in the window's context reloads once, kReloadDelayMs
// after the last. Read flags and translations are saved through
// screens::saveOrReport: a refusal is shown once and the tab shows the store's again.
// A failed translation is shown through the alerts. Main thread; no widget of its own
// (the anchor only places the alerts).
#include "desktop/modules/details/reviews_query.h"

#include "common/model/managed_object_extensions.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class Alerts;
class ProductGroup;
class QTimer;
class QWidget;
class TVKDocumentSettings;
class TarvekService;
namespace platform {
class UserDefaults;
}

class TVKReviewsModel : public QObject {
    Q_OBJECT
public:
    using ReviewPtr = reviews::ReviewPtr;
    static constexpr int kReloadDelayMs = 100;
    // Where the attribution leads: the translation provider's page (a user default).
    static inline const QString kTranslationProviderPageKey = QStringLiteral("TVKTranslationProviderPage");

    // settings: where the order is kept (the document's); null keeps it in the
    // defaults given. Alerts: the application's; its own when null.
    TVKReviewsModel(const ManagedObjectContextPtr& context, platform::UserDefaults* defaults,
                    std::shared_ptr<TarvekService> service, TVKDocumentSettings* settings, std::shared_ptr<Alerts> alerts,
                    QObject* parent = nullptr);
    ~TVKReviewsModel() override;

    void setAlertAnchor(QWidget* anchor);

    const std::shared_ptr<ProductGroup>& productGroup() const { return m_group; }
    // A null group leaves the model as it is.
    void setProductGroup(const std::shared_ptr<ProductGroup>& group);
    // The versions again, "All Versions" chosen; then reloaded().
    void reloadData();
    int reloadCount() const { return m_reloadCount; }
    // True while a reload is being shown: a selection made then is not remembered.
    bool loading() const { return m_loading; }

    const QStringList& versions() const { return m_versions; }
    const std::optional<QString>& selectedVersion() const { return m_selectedVersion; }
    QString selectedVersionTitle() const;
    // The version's reviews and breakdown; then versionChanged().
    void setSelectedVersion(const std::optional<QString>& version);
    const QList<ReviewPtr>& reviews() const { return m_shown.reviews; }
    // The breakdown's figures the bars show; none when the store gave none.
    const std::optional<reviews::RatingsFigures>& breakdown() const { return m_shown.breakdown; }
    reviews::BreakdownSource breakdownSource() const { return m_shown.source; }
    double stars() const { return m_shown.stars; }
    int numberOfUnreadReviews() const;
    // Whether the group has several products (the table shows the product column).
    bool showsProducts() const;

    // The arranged reviews, as the table shows them.
    const QList<ReviewPtr>& rows() const { return m_rows; }
    const QString& searchText() const { return m_search; }
    void setSearchText(const QString& text);
    const QList<reviews::SortDescriptor>& sortDescriptors() const { return m_sort; }
    // Orders the rows and keeps the order in the settings.
    void setSortDescriptors(const QList<reviews::SortDescriptor>& descriptors);

    // The person selected the review: an unread one is read now; remembered for the
    // group unless asked not to or a reload is being shown.
    void reviewSelected(const ReviewPtr& review, bool remember = true);
    // The group's remembered review among the rows; null for none.
    ReviewPtr rememberedReview() const;
    QString selectionKey() const;
    void toggleReadUnread(const ReviewPtr& review);
    // Over the rows (what the version and the search left).
    void markAll(bool read);
    // The row of the first unread review after the row, wrapping; -1 for none.
    int nextUnreadRow(int after) const;

    // Translates the review, or shows its original; with the Option key a shown
    // translation is forgotten and a kept one asked for again.
    void toggleTranslation(const ReviewPtr& review, bool optionKeyDown);
    void setPreferredLanguages(const QStringList& languages) { m_languages = languages; }
    bool translationInProgress() const { return m_translating; }
    QUrl translationProviderPage() const;

signals:
    // The versions were read again, "All Versions" chosen.
    void reloaded();
    // Another version is shown.
    void versionChanged();
    // The rows were arranged again (order or search).
    void rowsChanged();
    // Read flags, translations or the translation's progress changed.
    void reviewsChanged();

private:
    void arrange();
    void save();
    void contextChanged(const platform::Notification& notification);
    void reportTranslationError(const platform::Error& error);

    ManagedObjectContextPtr m_context;
    platform::UserDefaults* m_defaults;
    std::unique_ptr<TVKDocumentSettings> m_ownSettings;
    TVKDocumentSettings* m_settings;
    std::shared_ptr<TarvekService> m_service;
    std::shared_ptr<Alerts> m_alerts;
    QPointer<QWidget> m_anchor;
    std::shared_ptr<ProductGroup> m_group;
    QStringList m_versions;
    std::optional<QString> m_selectedVersion;
    reviews::VersionReviews m_shown;
    QList<reviews::SortDescriptor> m_sort;
    QString m_search;
    QList<ReviewPtr> m_rows;
    QStringList m_languages;
    bool m_loading = false;
    bool m_translating = false;
    int m_reloadCount = 0;
    QPointer<QTimer> m_reloadTimer;
    platform::NotificationCenter::Token m_changeToken;
};
