/*
 * Keeps one account window: the account it shows, read in a main-queue context of its own, its
 * identity, and the frame saved under that identity. Construction only looks the account up; the
 * window and its main view are built at the first call of window(), which showWindow() and the
 * jumps to a module go through. Account changes run through setConnectAccount(), which observes
 * the new name and then updates main view, title and menus. The window subclass turns Qt events
 * into signals, and these drive frame saving and the announcements to the document.
 */
#include "desktop/shell/account_window_controller.h"

#include <QGuiApplication>
#include <QMenuBar>

#include "desktop/shell/main_view_controller.h"

#include "common/document/tvk_document.h"
#include "common/model/tvk_connect_account.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QUuid>

// --- TVKAccountMainWindow ---

void TVKAccountMainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // Only an accepted close is announced; a refused one leaves the window open and in the
    // document's hands.
    if (event->isAccepted()) emit closing();
}

void TVKAccountMainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Qt sends ActivationChange on gaining and on losing activation; isActiveWindow() lets only
    // the gain through.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) emit activated();
}

void TVKAccountMainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    emit frameChanged();
}

void TVKAccountMainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    emit frameChanged();
}

// --- TVKAccountWindowController ---

namespace {

// A null context, a null id or an object of another class gives null, which callers treat as no
// account.
std::shared_ptr<TVKConnectAccount> lookUp(const ManagedObjectContextPtr& context, const platform::store::ObjectId& id) {
    if (!context || id.isNull()) return nullptr;
    return std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, id));
}

}  // namespace

QString TVKAccountWindowController::frameDefaultsKey(const QString& persistentId) {
    // The trailing space belongs to the key: identity "AB12" gives "TVKWindowFrame AB12". A
    // changed prefix would orphan the frames already saved.
    return QStringLiteral("TVKWindowFrame ") + persistentId;
}

TVKAccountWindowController::TVKAccountWindowController(const platform::store::ObjectId& account, const AppServices& services)
    : m_services(services), m_persistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()) {
    if (m_services.document) {
        m_context = m_services.document->mainQueueManagedObjectContext();
        // The root saves on its own queue; the merge runs on this context's (main) queue.
        if (auto root = m_services.document->managedObjectContext(); root && m_context)
            m_mergeToken = m_context->mergeSavesOf(root);
    }
    // Neither window nor main view exists yet, so this stores the account and observes its name;
    // makeWindow() passes the stored account on.
    setConnectAccount(lookUp(m_context, account));
}

TVKAccountWindowController::~TVKAccountWindowController() {
    m_mergeToken = {};
    if (!m_window) return;
    saveFrame();
    // Cuts the window's signals to this controller, so that tearing the window down cannot call
    // back into an object being destroyed.
    m_window->disconnect(this);
    // Closing may have brought us here from inside the window's own close event.
    if (m_closing) m_window.release()->deleteLater();
    else m_window.reset();
}

void TVKAccountWindowController::setPersistentId(const QString& persistentId) {
    if (persistentId.isEmpty() || persistentId == m_persistentId) return;
    m_persistentId = persistentId;
    // A window already made moves to the frame kept for the new identity; when none can be read it
    // stays where it is.
    if (m_window) restoreFrame();
}

platform::store::ObjectId TVKAccountWindowController::connectAccountId() const {
    return m_account ? m_account->objectId() : platform::store::ObjectId();
}

void TVKAccountWindowController::loadConnectAccountId(const platform::store::ObjectId& account) {
    setConnectAccount(lookUp(m_context, account));
}

void TVKAccountWindowController::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    m_account = account;
    // Drops the observation of the previous account first, so that a rename there no longer
    // touches this title.
    m_nameObservation = {};
    if (m_account)
        m_nameObservation = m_account->observeKey(QStringLiteral("name"), [this](const QString&) {
            if (m_window) m_window->setWindowTitle(windowTitle());
        });
    if (m_mainView) m_mainView->setConnectAccount(account);
    if (m_window) m_window->setWindowTitle(windowTitle());
    emit menuStateChanged();
}

void TVKAccountWindowController::reloadData() { setConnectAccount(m_account); }

QString TVKAccountWindowController::windowTitle() const {
    return m_account ? m_account->name() : QCoreApplication::translate("TVKAccountWindowController", "Tarvek");
}

QWidget* TVKAccountWindowController::window() {
    if (!m_window) makeWindow();
    return m_window.get();
}

void TVKAccountWindowController::makeWindow() {
    m_window = std::make_unique<TVKAccountMainWindow>();
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setWindowTitle(windowTitle());
    m_window->setMinimumSize(kMinimumWidth, kMinimumHeight);
    // The default size comes first, for restoreFrame() may find nothing to apply. The frame signal
    // is connected further down, so neither step writes a frame back.
    m_window->resize(kDefaultWidth, kDefaultHeight);
    restoreFrame();
    m_mainView = new KXMainViewController(m_services, m_context, m_account, this, m_window.get());
    m_window->setCentralWidget(m_mainView);
    if (m_services.makeMenuBar) m_window->setMenuBar(m_services.makeMenuBar());
    connect(m_mainView, &KXMainViewController::menuStateChanged, this, &AccountWindow::menuStateChanged);
    connect(m_window.get(), &TVKAccountMainWindow::frameChanged, this, &TVKAccountWindowController::saveFrame);
    connect(m_window.get(), &TVKAccountMainWindow::activated, this, [this] { emit windowActivated(this); });
    connect(m_window.get(), &TVKAccountMainWindow::closing, this, [this] {
        saveFrame();
        // Set before the emit, because a listener may destroy this controller there and the
        // destructor reads the flag. For the same reason nothing follows the emit.
        m_closing = true;
        emit windowWillClose(this);
    });
}

void TVKAccountWindowController::showWindow() {
    QWidget* shown = window();
    shown->show();
    // The offscreen platform (tests, galleries) has no stacking and warns when asked.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) shown->raise();
    shown->activateWindow();
}

void TVKAccountWindowController::close() {
    if (m_window) m_window->close();
}

bool TVKAccountWindowController::canSetEndDate() const { return m_mainView && m_mainView->canSetEndDate(); }

void TVKAccountWindowController::setEndDateToToday() {
    if (m_mainView) m_mainView->setEndDateToToday();
}

void TVKAccountWindowController::goToDetailsModuleAndSelectProducts(const QList<platform::store::ObjectId>& products) {
    // Called for its effect: it makes the window if needed, and with it the main view used next.
    window();
    m_mainView->selectModule(ModuleType::Details, {{Module::kSelectedProductsKey, QVariant::fromValue(products)}});
}

void TVKAccountWindowController::goToFinancialModuleAndSelectPartner(const platform::store::ObjectId& partner) {
    window();
    QVariantMap userInfo;
    if (!partner.isNull()) userInfo.insert(Module::kPartnerKey, QVariant::fromValue(partner));
    m_mainView->selectModule(ModuleType::Finances, userInfo);
}

void TVKAccountWindowController::goToFinancialModuleAndSelectPartnerShare(const platform::store::ObjectId& partnerShare) {
    window();
    QVariantMap userInfo;
    if (!partnerShare.isNull()) userInfo.insert(Module::kPartnerShareKey, QVariant::fromValue(partnerShare));
    m_mainView->selectModule(ModuleType::Finances, userInfo);
}

// The frame is kept as "x y width height" of the window's geometry.
void TVKAccountWindowController::saveFrame() {
    if (!m_window || m_restoring || !m_services.defaults || m_persistentId.isEmpty()) return;
    const QRect frame = m_window->geometry();
    m_services.defaults->setValue(
        frameDefaultsKey(m_persistentId),
        QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
}

void TVKAccountWindowController::restoreFrame() {
    if (!m_window || !m_services.defaults) return;
    const QStringList parts = m_services.defaults->stringForKey(frameDefaultsKey(m_persistentId)).split(QLatin1Char(' '));
    // Text that is not exactly four integers leaves the geometry as it was.
    if (parts.size() != 4) return;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts.at(i).toInt(&ok);
        if (!ok) return;
    }
    // Only the size is checked; x and y may be negative, as on a screen left of the main one.
    if (values[2] <= 0 || values[3] <= 0) return;
    // setGeometry() can send move and resize events at once. The flag keeps saveFrame() from
    // storing a half-applied frame, such as the new position with the old size.
    m_restoring = true;
    // A saved size below the minimum is raised: "100 50 800 700" gives 960 × 700 at (100, 50).
    m_window->setGeometry(values[0], values[1], std::max(values[2], kMinimumWidth), std::max(values[3], kMinimumHeight));
    m_restoring = false;
}
