#pragma once
// The Details module's Reviews tab: the stored reviews of the group's products in a
// table with a search field, filtered by app version ("All Versions" or one), the
// ratings breakdown of all versions, of the current version or counted from the
// stored reviews of one version, the selected review's text, a read flag per review
// and translation through the maker's service. Store and service texts are shown as
// plain text. The data, the order, the flags and the translations are the model's
// (reviews_model.h); this lays them out, binds them and holds the table's selection,
// which is kept per group across reloads. Main thread.

#include "desktop/modules/details/product_module_tab.h"
#include "desktop/modules/details/reviews_model.h"

#include "common/model/managed_object_extensions.h"

#include "desktop/kit/star_view.h"
#include "desktop/modules/details/ratings_views.h"

#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QPointer>
#include <QStringList>
#include <QUrl>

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
    using SortDescriptor = reviews::SortDescriptor;
    using BreakdownSource = reviews::BreakdownSource;
    static constexpr int kReloadDelayMs = TVKReviewsModel::kReloadDelayMs;
    static inline const QString kTranslationProviderPageKey = TVKReviewsModel::kTranslationProviderPageKey;

    // settings: where the order is kept (the document's); null keeps it in the
    // defaults given. Failed translations and saves are shown through the alerts (the
    // application's; its own when null).
    TVKReviewsTab(const ManagedObjectContextPtr& context, platform::UserDefaults* defaults,
                  std::shared_ptr<TarvekService> service, TVKDocumentSettings* settings = nullptr,
                  std::shared_ptr<Alerts> alerts = nullptr, QObject* parent = nullptr);
    ~TVKReviewsTab() override;

    TVKReviewsModel& model() const { return *m_model; }

    // ProductModuleTab
    bool supportsDates() const override { return false; }
    std::shared_ptr<ProductGroup> productGroup() const override { return m_model->productGroup(); }
    // A null group leaves the tab as it is.
    void setProductGroup(const std::shared_ptr<ProductGroup>& group) override { m_model->setProductGroup(group); }
    void reloadData() override { m_model->reloadData(); }
    QWidget* view() override;
    QWidget* overlayView() override;

    const QStringList& versions() const { return m_model->versions(); }
    // The version list as shown: "All Versions", then the versions newest first.
    QStringList versionListTitles() const;
    const std::optional<QString>& selectedVersion() const { return m_model->selectedVersion(); }
    QString selectedVersionTitle() const { return m_model->selectedVersionTitle(); }
    void setSelectedVersion(const std::optional<QString>& version) { m_model->setSelectedVersion(version); }
    // The reviews of the chosen version, and those the search leaves, in table order.
    const QList<ReviewPtr>& reviews() const { return m_model->reviews(); }
    QList<ReviewPtr> arrangedReviews() const;
    int numberOfUnreadReviews() const { return m_model->numberOfUnreadReviews(); }
    // The breakdown the ratings view shows (null for none), and where it comes from.
    const std::optional<reviews::RatingsFigures>& shownBreakdown() const { return m_model->breakdown(); }
    BreakdownSource breakdownSource() const { return m_model->breakdownSource(); }

    void setSearchText(const QString& text);
    ReviewPtr selectedReview() const;
    // Selects the arranged review at the row (-1 clears), as the user would.
    void selectRow(int row);
    void toggleReadUnread(const ReviewPtr& review = nullptr);
    void markAllRead() { m_model->markAll(true); }
    void markAllUnread() { m_model->markAll(false); }
    void selectNextUnread();
    QList<SortDescriptor> sortDescriptors() const { return m_model->sortDescriptors(); }
    // Orders the table and keeps the order in the settings.
    void setSortDescriptors(const QList<SortDescriptor>& descriptors);
    // A click on the column's header: its key first, then the earlier ones.
    void sortByColumn(int column, bool ascending);
    static QList<SortDescriptor> sortDescriptorsFromValue(const QVariant& value) {
        return reviews::sortDescriptorsFromValue(value);
    }
    static QVariant valueFromSortDescriptors(const QList<SortDescriptor>& descriptors) {
        return reviews::valueFromSortDescriptors(descriptors);
    }
    // The attribution button's action: the provider's page in the browser.
    void translationAttributionClicked();
    QUrl translationProviderPage() const { return m_model->translationProviderPage(); }
    QPushButton* attributionButton() const { return m_attribution; }
    QPushButton* nextUnreadButton() const { return m_nextUnreadButton; }
    TVKRatingsBreakdownView* ratingsView() const { return m_ratingsView; }
    // The stars over the tab's row: the group's rating, or the chosen version's.
    TVKStarView* overlayStars() const { return m_overlayStars; }
    // Author, version and date as the review pane writes them (missing ones left out).
    static QString metaLine(const QString& author, const QString& version, const QString& date) {
        return reviews::metaLine(author, version, date);
    }
    // The table's key: Space toggles the selected review's flag; answers whether taken.
    bool keyPressed(int key);
    // Translates the selected review or shows its original (Option key as given).
    void toggleTranslation(bool optionKeyDown) { m_model->toggleTranslation(selectedReview(), optionKeyDown); }
    void setPreferredLanguages(const QStringList& languages) { m_model->setPreferredLanguages(languages); }
    bool translationInProgress() const { return m_model->translationInProgress(); }
    QString translationButtonTitle() const;
    QString readButtonTitle() const;
    // Texts shown in the review pane (for pictures and checks).
    QString shownTitle() const;
    QString shownText() const;
    int reloadCount() const { return m_model->reloadCount(); }
    QTableWidget* table() const { return m_table; }
    QString selectionKey() const { return m_model->selectionKey(); }

private:
    void buildView();
    void showVersion();
    void fillTable();
    void updateReviews();
    void restoreSelection();
    void showVersionList();

    std::unique_ptr<TVKReviewsModel> m_model;
    QList<ReviewPtr> m_rows;  // as the table shows them
    bool m_filling = false;
    bool m_restoring = false;

    QPointer<QWidget> m_view, m_overlay, m_reviewPane;
    QPointer<QTableWidget> m_table;
    QPointer<QLineEdit> m_searchField;
    QPointer<TVKRatingsBreakdownView> m_ratingsView;
    QPointer<TVKStarView> m_overlayStars, m_reviewStars;
    QPointer<QPushButton> m_versionButton, m_readButton, m_translateButton, m_attribution, m_nextUnreadButton;
    QPointer<QLabel> m_unreadLabel, m_reviewTitle, m_reviewMeta;
    QPointer<QPlainTextEdit> m_reviewText;
};
