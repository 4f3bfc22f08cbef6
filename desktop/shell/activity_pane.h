#pragma once
// The activity pane: slides up over the lower right part of the account window, from
// the sidebar's right edge to the window's right edge, just above the bottom bar. For
// each kind of download (reports, rankings, reviews) it shows when it last ran for the
// shown account, a button that starts it and draws its progress, and a cancel button
// while it runs; beside them the service's notices under "Issues" and the maker's
// news under "Latest News". The grip at the top changes the pane's height; a click on
// it closes the pane.
//
// It is an overlay widget inside the main view, not a window of its own: a child
// window that follows its parent is not something every Linux display server offers,
// and a child widget moves with the window everywhere. The main view tells it where it
// belongs (the placement block, in the main view's coordinates). The pane widget is the
// visible area; its body slides inside it. Main thread only.

#include "desktop/shell/activity_pane_model.h"
#include "desktop/shell/app_services.h"

#include "platform/foundation/notification_center.h"
#include "platform/store/managed_object.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class ProgressHandler;
class QLabel;
class QPushButton;
class QTableWidget;
class TVKActivityButton;
class TVKBlockAnimation;
class TVKColoredBackgroundView;
class TVKConnectAccount;
class TVKDownloadProgress;
class TVKGripView;
class TVKTarvekAccount;

class TVKActivityWindowController : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSlideDuration = 0.3;
    static constexpr int kDownloadsColumnWidth = 420;

    // Where the pane belongs, in the coordinates of the pane's parent widget.
    using RectBlock = std::function<QRect(TVKActivityWindowController*)>;
    using LinkOpener = std::function<void(const QUrl&)>;

    // `parentView` is the main view; the pane stays hidden until shown.
    TVKActivityWindowController(const AppServices& services, const ManagedObjectContextPtr& context,
                                const std::shared_ptr<TVKConnectAccount>& account, QWidget* parentView);
    ~TVKActivityWindowController() override;

    // Stores the block and places the pane at once.
    void setRectForActivityController(RectBlock block);
    // Told true when the pane has been shown, false when it has been hidden (also when
    // it hides itself).
    void setOnDisplayChanged(std::function<void(bool)> block) { m_onDisplayChanged = std::move(block); }
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account);
    std::shared_ptr<TVKConnectAccount> connectAccount() const { return m_account; }
    // The slide's length in seconds (0.3 unless changed; tests use 0).
    void setAnimationDuration(double seconds);

    // Slide the pane in and out.
    void showPane();
    void hidePane();
    bool isClosing() const { return m_closing; }
    bool isSliding() const;
    // Places the pane from the placement block, shrinking it to half the window.
    void placePane();
    // The pane's height once placed (0 before).
    double paneHeight() const { return m_height; }

    void updateDownloadMessages();
    void updateProgress(const std::shared_ptr<TVKDownloadProgress>& progress);
    bool canDownload() const;
    bool downloadInProgress() const { return m_downloadInProgress; }

    // The document's commands and the import manager's cancels.
    void downloadReports();
    void downloadRankings();
    void downloadReviews();
    void cancelReportDownload();
    void cancelRankingDownload();
    void cancelReviewDownload();

    // Opens the link of the list row that holds `sender`, when it is a web address.
    void openNewsLink(QWidget* sender);
    // How links open (the default browser unless replaced).
    void setLinkOpener(LinkOpener opener) { m_openLink = std::move(opener); }

    // The list's data: the stored news, news from the service, the notices again.
    void loadNews();
    void loadNewsFromServer();
    void reloadTable();
    const QList<KXActivityListRow>& rows() const { return m_rows; }

    QString statusText(KXActivityKind kind) const;

    // The parts, for the main view and tests.
    TVKColoredBackgroundView* backgroundView() const { return m_body; }
    TVKGripView* gripView() const { return m_grip; }
    QTableWidget* newsTable() const { return m_table; }
    TVKActivityButton* downloadButton(KXActivityKind kind) const { return m_rowViews[int(kind)].button; }
    QPushButton* cancelButton(KXActivityKind kind) const { return m_rowViews[int(kind)].cancel; }
    QLabel* statusLabel(KXActivityKind kind) const { return m_rowViews[int(kind)].status; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct RowViews {
        TVKActivityButton* button = nullptr;
        QPushButton* cancel = nullptr;
        QLabel* status = nullptr;
    };
    void buildBody();
    QWidget* makeRowView(const KXActivityListRow& row, bool firstRow);
    void makeAnimations(double duration);
    void slideBody(double from, double to, bool showing);
    void observeAccountDates();
    void updateActiveTarvekAccount();
    void updateCanDownload();
    void reloadErrors(const platform::Notification& notification);
    double windowHeight() const;
    void setupGrip();

    AppServices m_services;
    ManagedObjectContextPtr m_context;
    std::shared_ptr<TVKConnectAccount> m_account;
    std::shared_ptr<TVKTarvekAccount> m_activeTarvekAccount;

    RectBlock m_rectBlock;
    std::function<void(bool)> m_onDisplayChanged;
    LinkOpener m_openLink;

    bool m_closing = false;
    bool m_shown = false;
    bool m_downloadInProgress = false;
    double m_height = 0;
    QRect m_pressFrame;

    std::unique_ptr<ProgressHandler> m_progressHandler;
    std::unique_ptr<TVKBlockAnimation> m_showAnimation;
    std::unique_ptr<TVKBlockAnimation> m_hideAnimation;
    double m_slideFrom = 0;
    double m_slideTo = 0;

    std::vector<platform::NotificationCenter::Token> m_tokens;
    platform::NotificationCenter::Token m_contextToken;
    std::vector<platform::store::KeyObservation> m_dateObservations;

    QList<KXActivityListRow> m_rows;
    QString m_statusTexts[3];

    TVKColoredBackgroundView* m_body = nullptr;
    TVKGripView* m_grip = nullptr;
    QLabel* m_downloadsTitle = nullptr;
    QTableWidget* m_table = nullptr;
    RowViews m_rowViews[3];
};
