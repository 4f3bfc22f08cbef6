// Account windows over a real document: their own merged contexts, titles, saved
// frames, the module switch and its notifications, separate sidebars per window,
// reloads on data notifications, the download button and the status line.
#include "shell_test_support.h"

#include "desktop/shell/module_sidebar.h"
#include "desktop/shell/no_selection_view.h"
#include "desktop/shell/shell_notifications.h"

#include "desktop/graphs/graph_notifications.h"
#include "desktop/kit/activity_button.h"
#include "desktop/kit/silk_buttons.h"

#include "common/download_import/download_progress.h"
#include "common/download_import/reload_product_data_step.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/model_registration.h"
#include "common/model/tvk_user_notification.h"

#include "platform/store/context_notifications.h"

#include "support/manual_clock.h"
#include "support/store_work.h"
#include "support/test_helpers.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>

namespace {

using namespace shell_test;

// Drives account windows with clicks, keys, store saves and posted notifications, then reads back
// titles, current modules, sidebar images, status text and recorded commands. Data changes usually
// go through inStore() and reach a window by a merge into its own context, so tests wait for the
// merged value before they post a notification or check the result. Controls are looked up by
// accessible name, which makes those names part of what is tested. The fixture shares its
// document, services, commands and window list with the tests; changes to the services have to be
// made before a window is opened with them.
template <class T = QWidget>
T* findByName(QWidget* root, const QString& name) {
    // Searches all descendants but not root itself, and the first match wins. Null means that no
    // widget of type T bears the name, so callers check before use.
    for (T* widget : root->findChildren<T*>())
        if (widget->accessibleName() == name) return widget;
    return nullptr;
}

// A missing item ends just this helper, because ASSERT returns from the function it stands in; the
// calling test carries on with the failure recorded.
void clickItem(KXMainViewController* view, const QString& title) {
    QWidget* item = findByName(view, title);
    ASSERT_TRUE(item) << title.toStdString();
    QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
}

class AccountWindowTest : public ShellTest {};

TEST_F(AccountWindowTest, WindowWithoutAnAccountIsTitledTarvekAndShowsThePlaceholder) {
    struct Case {
        const char* name;
        ObjectId account;
    };
    // Its id stays non-null after the deletion but no longer leads to an object, so the second
    // case checks that such an id is treated like no account.
    const ObjectId deleted = addAccount(QStringLiteral("Gone"));
    inStore([&](const ManagedObjectContextPtr& context) {
        return context->deleteObject(tvk_existingObjectWithId(context, deleted));
    });
    for (const Case& c : {Case{"none", ObjectId()}, Case{"deleted", deleted}}) {
        SCOPED_TRACE(c.name);
        TVKAccountWindowController* controller = openWindow(c.account);
        EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Tarvek"));
        EXPECT_TRUE(controller->connectAccountId().isNull());
        KXMainViewController* view = controller->mainViewController();
        EXPECT_EQ(view->currentModuleView(), view->placeholderController());
        EXPECT_TRUE(view->disableAccountMenus());
        EXPECT_TRUE(view->disableProductMenus());
        for (TVKModule* module : view->modules()) EXPECT_EQ(module->currentImageName(), module->inactiveImageName());
        EXPECT_EQ(view->statusText(), QStringLiteral(""));
    }
}

TEST_F(AccountWindowTest, SaveOfTheRootReachesEveryWindowsOwnContext) {
    const ObjectId id = addAccount(QStringLiteral("Acme"));
    TVKAccountWindowController* first = openWindow(id);
    TVKAccountWindowController* second = openWindow(id);
    // Separate contexts hold separate objects for the same account, so a rename made elsewhere can
    // reach them only by a merge.
    EXPECT_NE(first->managedObjectContext(), second->managedObjectContext());
    EXPECT_NE(first->connectAccount(), second->connectAccount());
    EXPECT_EQ(first->window()->windowTitle(), QStringLiteral("Acme"));

    inStore([&](const ManagedObjectContextPtr& context) {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, id));
        return account->setName(QStringLiteral("Acme Renamed"));
    });
    // Waits for both windows, since their contexts take in the save separately.
    EXPECT_TRUE(waitFor([&] {
        return first->connectAccount()->name() == QStringLiteral("Acme Renamed") &&
               second->connectAccount()->name() == QStringLiteral("Acme Renamed");
    }));
    // The title is checked after a reload, not straight after the merge.
    second->reloadData();
    EXPECT_EQ(second->window()->windowTitle(), QStringLiteral("Acme Renamed"));
}

TEST_F(AccountWindowTest, ReusedIdentityReopensWithItsFrame) {
    const QRect frame(120, 90, 1100, 700);
    TVKAccountWindowController* first = openWindow(ObjectId());
    const QString id = first->persistentId();
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    first->window()->setGeometry(frame);
    // The first window is closed and dropped before its id is used again, so the reopened one has
    // to take its frame from what was kept under that id.
    first->close();
    windows.clear();

    TVKAccountWindowController* reopened = openWindow(ObjectId(), id);
    EXPECT_EQ(reopened->window()->geometry(), frame);
    // A window opened without an id gets a new one and the default size, not the 1100 by 700 saved
    // above.
    TVKAccountWindowController* fresh = openWindow(ObjectId());
    EXPECT_NE(fresh->persistentId(), id);
    EXPECT_EQ(fresh->window()->size(),
              QSize(TVKAccountWindowController::kDefaultWidth, TVKAccountWindowController::kDefaultHeight));
    EXPECT_EQ(fresh->window()->minimumSize(),
              QSize(TVKAccountWindowController::kMinimumWidth, TVKAccountWindowController::kMinimumHeight));
}

TEST_F(AccountWindowTest, CloseAndActivationAreAnnounced) {
    TVKAccountWindowController* controller = openWindow(ObjectId());
    QList<AccountWindow*> closed;
    // The handler empties the fixture's window list while the signal is still being sent, so
    // close() has to cope with the window being forgotten in the middle of its own announcement.
    QObject::connect(controller, &AccountWindow::windowWillClose, [&](AccountWindow* w) {
        closed << w;
        // The document forgets the window from here.
        windows.clear();
    });
    QList<AccountWindow*> activated;
    QObject::connect(controller, &AccountWindow::windowActivated, [&](AccountWindow* w) { activated << w; });
    controller->showWindow();
    EXPECT_TRUE(waitFor([&] { return !activated.isEmpty(); }));
    // Converted to the base type before closing, because afterwards the address is just compared
    // and the controller is no longer used.
    AccountWindow* expected = controller;
    controller->close();
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed.first(), expected);
    // Lets events left over from closing run while the lists captured by the handlers still exist.
    QApplication::processEvents();
}

// Records the two module notifications in order with their objects.
struct ModuleNotifications {
    // Both observers write through this, so the object must stay where it is while they are
    // registered. The null filter admits different senders: the test below expects one post from
    // the view and one from the window.
    ModuleNotifications() {
        auto& center = platform::NotificationCenter::defaultCenter();
        tokens.push_back(center.addObserver(TVKGraphWillHideNotification, nullptr, [this](const platform::Notification& n) {
            posts << qMakePair(QStringLiteral("hide"), n.sender);
        }));
        tokens.push_back(center.addObserver(KXModuleChangedNotification, nullptr, [this](const platform::Notification& n) {
            posts << qMakePair(QStringLiteral("changed"), n.sender);
        }));
    }
    // The senders are kept as bare addresses, good for comparing but not for use.
    QList<QPair<QString, const void*>> posts;
    // Declared after posts, so the tokens are destroyed before the list that the observers write
    // to.
    std::vector<platform::NotificationCenter::Token> tokens;
};

TEST_F(AccountWindowTest, ModuleSwitchPostsAndRemembersTheModule) {
    // Stored before the window opens, because the window picks its first module from this setting;
    // 1 leads to Stats.
    document->settings().setObject(1, TVKDocumentSettings::kSelectedModuleKey);
    TVKAccountWindowController* controller = openWindow(addAccount(QStringLiteral("Acme")));
    KXMainViewController* view = controller->mainViewController();
    EXPECT_EQ(view->currentModule()->type(), ModuleType::Stats);
    EXPECT_EQ(view->currentModuleView(), view->viewControllerForModuleType(ModuleType::Stats)->view());

    ModuleNotifications heard;
    clickItem(view, QStringLiteral("Details"));
    // The order matters: the view announces that graphs will hide before the window announces the
    // changed module.
    const QList<QPair<QString, const void*>> expected{{QStringLiteral("hide"), view},
                                                      {QStringLiteral("changed"), controller->window()}};
    EXPECT_EQ(heard.posts, expected);
    EXPECT_EQ(view->currentModuleView(), view->viewControllerForModuleType(ModuleType::Details)->view());
    // The stored number is also the module's place in the column: Details is 2 here and
    // modules().at(2) below.
    EXPECT_EQ(document->settings().objectForKey(TVKDocumentSettings::kSelectedModuleKey).toInt(), 2);
    EXPECT_EQ(view->modules().at(2)->currentImageName(), QStringLiteral("details_icon_selected"));
    EXPECT_EQ(view->modules().at(1)->currentImageName(), QStringLiteral("stats_icon"));

    // To the placeholder: only the first notification, and the setting keeps its value.
    heard.posts.clear();
    // An account with no products brings up the placeholder. The number of hide posts is left
    // open, so the loop checks their kind and not their count.
    controller->loadConnectAccountId(addAccount(QStringLiteral("Empty"), 0));
    ASSERT_FALSE(heard.posts.isEmpty());
    for (const auto& post : heard.posts) EXPECT_EQ(post.first, QStringLiteral("hide"));
    EXPECT_EQ(view->currentModuleView(), view->placeholderController());
    EXPECT_EQ(document->settings().objectForKey(TVKDocumentSettings::kSelectedModuleKey).toInt(), 2);
    // An inactive column selects nothing.
    clickItem(view, QStringLiteral("Finances"));
    // The current module remains Details even while the placeholder is what the window shows; the
    // two are separate state.
    EXPECT_EQ(view->currentModule()->type(), ModuleType::Details);
    EXPECT_EQ(view->modules().at(3)->currentImageName(), QStringLiteral("finances_icon_inactive"));

    for (ModuleType type : kModuleTypes) EXPECT_EQ(view->viewControllerForModuleType(type)->type(), type);
}

TEST_F(AccountWindowTest, EachWindowKeepsItsOwnSidebarSelection) {
    const ObjectId id = addAccount(QStringLiteral("Acme"));
    KXMainViewController* first = openWindow(id)->mainViewController();
    // Opened without an account, so this column starts inactive and a selection leaking over from
    // the first window would show.
    KXMainViewController* second = openWindow(ObjectId())->mainViewController();
    clickItem(first, QStringLiteral("Finances"));

    EXPECT_EQ(first->modules().at(3)->currentImageName(), QStringLiteral("finances_icon_selected"));
    // The other window has no account: its column stays inactive, none of its modules selected.
    for (TVKModule* module : second->modules()) {
        EXPECT_FALSE(module->selected());
        EXPECT_FALSE(module->selectable());
    }
    for (TVKModule* module : first->modules()) EXPECT_TRUE(module->selectable());
    // A click in a window between or below the items changes nothing.
    TVKModuleCollectionView* column = first->moduleCollectionView();
    QTest::mouseClick(column, Qt::LeftButton, {}, QPoint(10, column->height() - 3));
    EXPECT_EQ(first->currentModule()->type(), ModuleType::Finances);
}

// A keyboard alone: Tab reaches the column, the arrows and Home/End switch modules,
// and an inactive column stays as it is.
TEST_F(AccountWindowTest, TheSidebarIsReachedAndOperatedByKeyboard) {
    TVKAccountWindowController* controller = openWindow(addAccount(QStringLiteral("Acme")));
    KXMainViewController* view = controller->mainViewController();
    TVKModuleCollectionView* column = view->moduleCollectionView();
    // Tests the Tab bit alone, so wider policies such as StrongFocus pass as well.
    EXPECT_TRUE(column->focusPolicy() & Qt::TabFocus);
    // Gives the key sequence a known start: from Dashboard the first Down has to land on Stats.
    clickItem(view, QStringLiteral("Dashboard"));
    column->setFocus(Qt::TabFocusReason);
    // Each press starts from the module the previous one reached, so the order counts. Down on
    // Finances and Up on Dashboard stay put, which shows that the selection does not wrap round at
    // the ends.
    const struct {
        Qt::Key key;
        ModuleType module;
    } presses[] = {{Qt::Key_Down, ModuleType::Stats},    {Qt::Key_Down, ModuleType::Details},
                   {Qt::Key_Up, ModuleType::Stats},      {Qt::Key_End, ModuleType::Finances},
                   {Qt::Key_Down, ModuleType::Finances}, {Qt::Key_Home, ModuleType::Dashboard},
                   {Qt::Key_Up, ModuleType::Dashboard}};
    for (const auto& press : presses) {
        QTest::keyClick(column, press.key);
        EXPECT_EQ(view->currentModule()->type(), press.module) << "after key " << press.key;
        EXPECT_EQ(view->currentModuleView(), view->viewControllerForModuleType(press.module)->view());
    }
    // The account without products makes the column inactive while it still has the focus, so the
    // key press has to be ignored.
    controller->loadConnectAccountId(addAccount(QStringLiteral("Empty"), 0));
    QTest::keyClick(column, Qt::Key_Down);
    EXPECT_EQ(view->currentModuleView(), view->placeholderController());
}

TEST_F(AccountWindowTest, FirstProductsReplaceThePlaceholderWithTheRememberedModule) {
    // 3 stands for Finances, which has to survive the placeholder and come back once there are
    // products.
    document->settings().setObject(3, TVKDocumentSettings::kSelectedModuleKey);
    const ObjectId id = addAccount(QStringLiteral("New Seller"), 0);
    TVKAccountWindowController* controller = openWindow(id);
    KXMainViewController* view = controller->mainViewController();
    EXPECT_EQ(view->currentModuleView(), view->placeholderController());
    EXPECT_EQ(view->placeholderController()->mainMessageLabel()->text(),
              QStringLiteral("There are no apps available on this account."));
    QList<int> menuChanges;
    QObject::connect(controller, &AccountWindow::menuStateChanged, [&] { menuChanges << 1; });

    inStore([&](const ManagedObjectContextPtr& context) {
        auto product = tvk_insertIntoContext<TVKProduct>(context);
        product->setName(QStringLiteral("First App"));
        // The account is looked up in the context that does the insert, not taken from the window,
        // whose object belongs to another context.
        return product->setConnectAccount(std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, id)));
    });
    // The product has to be in the window's context before the notification goes out; posted
    // sooner, the view would still find an account without products.
    ASSERT_TRUE(waitFor([&] { return !controller->connectAccount()->products().isEmpty(); }));
    postAsManager(KXProductDataUpdatedNotification);

    PlaceholderModule* finances = module(view, ModuleType::Finances);
    EXPECT_EQ(view->currentModuleView(), finances->view());
    // Finances becomes the main module once, while all modules reload once, including those not on
    // show.
    EXPECT_EQ(finances->willBecomeMainModuleCount(), 1);
    for (ModuleType type : kModuleTypes) EXPECT_EQ(module(view, type)->reloadCount(), 1);
    EXPECT_FALSE(view->disableProductMenus());
    EXPECT_FALSE(menuChanges.isEmpty());
}

// Every run's new data asks each window whether its account has products: one id
// answers it, never the account's whole catalogue read on the main thread (with
// 12,000 products that held the window for up to a second at the end of a download).
TEST_F(AccountWindowTest, NewDataAsksWhetherTheAccountHasProductsWithoutReadingItsCatalogue) {
    QHash<int, ObjectId> accounts;
    // Two catalogues, one twice the size of the other, so that work which grows with the number of
    // products can be told from work that doesn't.
    for (const int size : {1100, 2200}) accounts.insert(size, addAccount(QStringLiteral("Seller %1").arg(size), size));
    const ObjectId empty = addAccount(QStringLiteral("Newcomer"), 0);
    testing_support::StoreWork work;
    platform::Error error;
    // Opens the document's store file through the counting helper. The contexts below descend from
    // this root, so their reads show up in work.steps().
    const auto traced =
        work.openRoot(dir.filePath(QStringLiteral("Data.tarvek/Tarvek.storedata")), tvk_currentManagedObjectModel(&error));
    ASSERT_TRUE(traced);
    QHash<int, qint64> steps;
    // Size 0 stands for the account without products, the one case that has to end at the
    // placeholder.
    for (const int size : {1100, 2200, 0}) {
        SCOPED_TRACE(size);
        const auto context = tvk_mainThreadChildContext(traced);
        // Held in a named variable so that it lasts for the whole pass and is not dropped at the
        // end of this statement.
        const auto merges = context->mergeSavesOf(traced);
        const auto account =
            std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, size ? accounts.value(size) : empty));
        ASSERT_TRUE(account);
        KXMainViewController view(services, context, account);
        QApplication::processEvents();
        // The run's last save reaches the window first, as a download's does.
        bool merged = false;
        // Registered before the run saves, or the merge could go by unheard. The filter is this
        // window's context, so changes in other contexts don't count.
        const auto token = platform::NotificationCenter::defaultCenter().addObserver(
            platform::store::ObjectsDidChangeNotification, context.get(), [&](const platform::Notification&) { merged = true; });
        const auto run = tvk_backgroundThreadChildContext(traced);
        // The rename takes two saves: this one hands it from the run's context to the root, and
        // the root's own save below is what the window's context merges.
        run->performAndWait([&] {
            auto renamed = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(run, account->objectId()));
            renamed->setName(QStringLiteral("Renamed %1").arg(size));
            ASSERT_TRUE(tvk_save(run));
        });
        traced->performAndWait([&] { ASSERT_TRUE(tvk_save(traced)); });
        ASSERT_TRUE(waitFor([&] { return merged; }));
        // Taken as a baseline after the merge, so just the reload caused by the post below is
        // counted.
        const int reloads = module(&view, ModuleType::Dashboard)->reloadCount();
        // Read directly before the post, which leaves the work of opening, saving and merging out
        // of the measurement.
        const qint64 before = work.steps();
        postAsManager(KXProductDataUpdatedNotification);
        // Read straight after the post, because the view has reacted by the time it returns. The
        // limit below allows fewer than 1100 extra steps: if 1100 products took 500 steps, 2200
        // may take up to 1599, while one step for each further product would already reach 1600.
        steps.insert(size, work.steps() - before);
        EXPECT_EQ(module(&view, ModuleType::Dashboard)->reloadCount(), reloads + 1);
        EXPECT_EQ(view.disableProductMenus(), size == 0);
        EXPECT_EQ(view.currentModuleView() == view.placeholderController(), size == 0);
    }
    // Twice the catalogue, no more work (reading it cost steps for every product).
    EXPECT_LT(steps.value(2200), steps.value(1100) + 1100) << steps.value(1100) << " then " << steps.value(2200);
}

TEST_F(AccountWindowTest, PlaceholderButtonAddsOrSwitchesAccounts) {
    // The null id leaves the store without accounts, which gives the text about setting one up and
    // a button that adds one.
    KXMainViewController* view = openWindow(ObjectId())->mainViewController();
    TVKNoSelectionViewController* placeholder = view->placeholderController();
    EXPECT_EQ(placeholder->mainMessageLabel()->text(), QStringLiteral("There are no Connect Accounts set up."));
    QPushButton* add = findByName<QPushButton>(view, QStringLiteral("Add an Account"));
    ASSERT_TRUE(add);
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("showAddAccountDialog")});

    // The texts follow the account at once; the button then opens the picker.
    const ObjectId empty = addAccount(QStringLiteral("Empty"), 0);
    // The account is fetched from the view's own context, since the view goes on working with that
    // object. No notification is posted: the call alone has to update the texts.
    view->setConnectAccount(
        std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(view->managedObjectContext(), empty)));
    EXPECT_EQ(placeholder->secondaryMessageLabel()->text(),
              QStringLiteral("Add an app to your iTunes Connect account or download your sales to get started."));
    // Looked up again by name, because the button's accessible name changes with what it does.
    QPushButton* switchButton = findByName<QPushButton>(view, QStringLiteral("Switch Accounts"));
    ASSERT_TRUE(switchButton);
    QTest::mouseClick(switchButton, Qt::LeftButton);
    EXPECT_TRUE(placeholder->accountPickerController()->isPopoverShown());
    placeholder->accountPickerController()->closePopover();
}

TEST_F(AccountWindowTest, DownloadButtonSendsWhatTheKeysPick) {
    KXMainViewController* view = openWindow(addAccount(QStringLiteral("Acme")))->mainViewController();
    TVKActivityButton* button = findByName<TVKActivityButton>(view, QStringLiteral("Download All"));
    ASSERT_TRUE(button);
    struct Case {
        KXModifierKeys keys;
        const char* title;
        const char* command;  // null: nothing sent
    };
    // With the first flag set, the second alone picks reviews, the third rankings and the fourth
    // reports. The third and fourth together pick no single download: the title falls back to
    // "Download All", but a press sends nothing.
    const Case cases[] = {
        {{}, "Download All", "downloadAll"},
        {{true, true, false, false}, "Download Reviews", "downloadReviews"},
        {{true, false, true, false}, "Download Rankings", "downloadRankings"},
        {{true, false, false, true}, "Download Reports", "downloadReports"},
        {{true, false, true, true}, "Download All", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        commands.calls.clear();
        // The keys count as held until the end of the pass. That is why the title is expected to
        // be back at "Download All" after the loop.
        HeldKeys held(c.keys);
        EXPECT_EQ(button->text(), QString::fromLatin1(c.title));
        // A reader hears what the button shows.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), QString::fromLatin1(c.title));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(commands.calls, c.command ? QStringList{QString::fromLatin1(c.command)} : QStringList{});
    }
    EXPECT_EQ(button->text(), QStringLiteral("Download All"));

    // Signed out: "Sign In" whatever is held, and a press still goes to the document.
    inStore([&](const ManagedObjectContextPtr& context) {
        // Empty credentials sign the account out, which the wait below sees through loggedIn() in
        // the window's context.
        return TVKTarvekAccount::sharedAccountForContext(context)->setCredentials(QByteArray());
    });
    ASSERT_TRUE(waitFor([&] { return !view->activeTarvekAccount()->loggedIn(); }));
    // Posted after the merge, so that the button finds the signed-out state when it looks.
    platform::NotificationCenter::defaultCenter().post(TVKActiveAccountChangedNotification, nullptr);
    // The title and the command are chosen separately: being signed out sets the title, while the
    // held keys still pick downloadReviews.
    HeldKeys held({true, true, false, false});
    EXPECT_EQ(button->text(), QStringLiteral("Sign In"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), QStringLiteral("Sign In"));
    commands.calls.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("downloadReviews")});
}

TEST_F(AccountWindowTest, StatusLineFollowsTheClockAndTheDownload) {
    ManualClock clock;
    // Stands in for the clock from before the window opens until the test ends. The clock is
    // declared first, so it outlives the scope that refers to it.
    platform::Clock::Scope scope(clock);
    const ObjectId id = addAccount(QStringLiteral("Acme"));
    inStore([&](const ManagedObjectContextPtr& context) {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, id));
        // Measured from the manual clock, not the real one, so the age is exactly three hours when
        // the window opens.
        return account->setReviewDownloadDate(kxf_dateByAddingHours(clock.now(), -3));
    });
    KXMainViewController* view = openWindow(id)->mainViewController();
    EXPECT_EQ(view->statusText(), QStringLiteral("Latest: Reviews - 3 hours ago"));
    EXPECT_EQ(view->statusTextField()->text(), view->statusText());
    // The status line's own timer (every second) shows the clock's hour gone by.
    clock.advance(3600);
    EXPECT_TRUE(waitFor([&] { return view->statusText() == QStringLiteral("Latest: Reviews - 4 hours ago"); }));
    EXPECT_EQ(view->statusTextField()->text(), view->statusText());

    auto progress = std::make_shared<TVKDownloadProgress>();
    // An account is queued and then started, so the object counts as a running download before the
    // view is told of it.
    progress->accountDownloadQueued();
    progress->startAccountDownload();
    progress->setMaxProgressValue(4);
    progress->setCurrentProgressValue(1);
    progress->setMessage(QStringLiteral("Downloading reports"));
    QList<int> menuChanges;
    QObject::connect(view, &KXMainViewController::menuStateChanged, [&] { menuChanges << 1; });
    // The import manager's notifications reach the view through its progress handler.
    const QVariantMap userInfo{{kTVKDownloadProgressKey, QVariant::fromValue(progress)}};
    postAsManager(kKXUpdateProgressNotification, userInfo);
    // Checked without waiting: the view has to react within the post itself.
    EXPECT_EQ(view->statusText(), QStringLiteral("Downloading reports"));
    EXPECT_FALSE(view->downloadButton()->isEnabled());
    EXPECT_TRUE(view->downloadButton()->inProgress());
    clock.advance(5);
    // 1200 ms is longer than the timer's one second, so at least one tick falls within the wait.
    QTest::qWait(1200);  // a tick of the timer keeps the download's text
    EXPECT_EQ(view->statusText(), QStringLiteral("Downloading reports"));

    // The progress is marked finished before the dismissal is posted, so the view finds no running
    // download when it hears of it.
    progress->finished();
    postAsManager(kKXDismissProgressNotification, userInfo);
    // Three hours plus 3600 and 5 seconds have gone by, which still reads as 4 hours.
    EXPECT_EQ(view->statusText(), QStringLiteral("Latest: Reviews - 4 hours ago"));
    EXPECT_TRUE(view->downloadButton()->isEnabled());
    // One change when the download appears and one when it goes; the timer's ticks in between must
    // not add more.
    EXPECT_EQ(menuChanges.size(), 2);
}

// A Details module whose current tab shows a date range.
class DatedTab : public DatedModuleTab {
public:
    platform::Date startDate() const override { return start; }
    platform::Date endDate() const override { return end; }
    platform::Date maxDateForDateSelection() const override { return max; }
    bool canIncludeToday() const override { return includeToday; }
    // Stores both dates as given, without checking or clipping, so the test sees exactly what the
    // command handed over.
    void setStartDateEndDate(const platform::Date& s, const platform::Date& e) override {
        start = s;
        end = e;
    }
    platform::Date start, end, max;
    // With today excluded, the latest end the command may choose is yesterday, which is what the
    // test's bounds expect.
    bool includeToday = false;
};

class DatedDetails : public PlaceholderModule {
public:
    explicit DatedDetails(const ModuleContext& context) : PlaceholderModule(ModuleType::Details, context) {}
    // Null means that the current tab has no dates. Otherwise the pointer leads to a member, so it
    // is valid as long as the module and the caller must not delete it.
    DatedModuleTab* currentDatedTab() override { return hasDates ? &tab : nullptr; }
    DatedTab tab;
    bool hasDates = true;
};

TEST_F(AccountWindowTest, EndDateCommandMovesTheDetailsRange) {
    // Put in place before the window opens, because the window builds its modules from these
    // services.
    services.modules[ModuleType::Details] = [](const ModuleContext& context) -> std::unique_ptr<Module> {
        return std::make_unique<DatedDetails>(context);
    };
    TVKAccountWindowController* controller = openWindow(addAccount(QStringLiteral("Acme")));
    KXMainViewController* view = controller->mainViewController();
    // The cast succeeds just for the module made by the factory above, so a null result would mean
    // that the replacement was not used.
    auto* details = dynamic_cast<DatedDetails*>(view->viewControllerForModuleType(ModuleType::Details));
    ASSERT_TRUE(details);
    // 1 to 7 January counts seven days but lies six apart, the distance that has to be kept. The
    // limit in 2099 is far enough away not to cap the new end.
    details->tab.start = testing_support::utc(2024, 1, 1, 9);
    details->tab.end = testing_support::utc(2024, 1, 7, 9);
    details->tab.max = testing_support::utc(2099, 1, 1);
    // The tab has dates already, yet the command stays off until Details is the current module.
    EXPECT_FALSE(controller->canSetEndDate());
    view->selectModule(ModuleType::Details);
    EXPECT_TRUE(controller->canSetEndDate());

    // The command reads the time somewhere between this moment and the second reading below. The
    // end must therefore lie between the two, each less one day, and the test holds even across
    // midnight.
    const platform::Date before = platform::Date::now();
    controller->setEndDateToToday();
    EXPECT_GE(details->tab.end, kxf_dateBySubtractingDays(before, 1));
    EXPECT_LE(details->tab.end, kxf_dateBySubtractingDays(platform::Date::now(), 1));
    // The length of the range is kept and the start follows: an end on 10 March would give a start
    // on 4 March.
    EXPECT_EQ(details->tab.start, kxf_dateBySubtractingDays(details->tab.end, 6));

    // A tab without dates: the command is off and changes nothing.
    details->hasDates = false;
    // Changing the flag tells nobody; the signal is what announces a different tab to the window.
    emit details->currentTabChanged();
    EXPECT_FALSE(controller->canSetEndDate());
    const platform::Date end = details->tab.end;
    controller->setEndDateToToday();
    EXPECT_EQ(details->tab.end, end);
}

// Two windows, each given its own import manager: the progress, the dismissal and the
// new data of one manager's run reach its window only.
TEST_F(AccountWindowTest, EachWindowHearsOnlyTheRunsOfItsOwnImportManager) {
    const ObjectId id = addAccount(QStringLiteral("Acme"));
    // The copy shares the other services and the document with the first window, so the import
    // manager is the one thing that sets the two apart.
    AppServices otherServices = services;
    otherServices.importManager = ImportManager::managerForDocument(document, ImportStepFactory{});
    const auto& mine = services.importManager;
    KXMainViewController* view = openWindow(id)->mainViewController();
    // Constructed here rather than by openWindow(), because it needs the changed services.
    TVKAccountWindowController otherWindow(id, otherServices);
    otherWindow.window()->show();
    KXMainViewController* other = otherWindow.mainViewController();
    ASSERT_TRUE(other);
    // Both windows show the same account and so start with the same text, which serves below as
    // the sign of a window that heard nothing.
    const QString idle = other->statusText();
    ASSERT_EQ(view->statusText(), idle);
    const int reloads = module(view, ModuleType::Dashboard)->reloadCount();
    ASSERT_EQ(module(other, ModuleType::Dashboard)->reloadCount(), reloads);

    // Progress: the manager's own progress object, changed through its operations.
    mine->downloadProgress()->accountDownloadQueued();
    // Queued and then started, so that the message below belongs to a running download and
    // isDownloading() turns true.
    mine->downloadProgress()->startAccountDownload();
    mine->updateProgressMessage(QStringLiteral("Importing report 1 of 3"));
    // Waits because the manager's update need not have reached the window when the call returns.
    ASSERT_TRUE(waitFor([&] { return view->statusText() == QStringLiteral("Importing report 1 of 3"); }));
    EXPECT_TRUE(view->isDownloading());
    // Gives a wrongly addressed update the chance to arrive, so the checks on the other window
    // mean more than that it was too early.
    QApplication::processEvents();
    EXPECT_EQ(other->statusText(), idle);
    EXPECT_FALSE(other->isDownloading());
    EXPECT_TRUE(other->downloadButton()->isEnabled());

    // A whole run whose last step announces new data: only this window reloads.
    mine->reset();
    // The announcement is the run's one step, so nothing else in it can cause a reload.
    mine->addStep(std::make_shared<ReloadProductDataStep>());
    mine->startImport();
    ASSERT_TRUE(waitFor([&] { return !mine->downloadInProgress(); }));
    // The run may be over before its last notifications are delivered, so pending events are
    // processed before the counts are compared.
    QApplication::processEvents();
    EXPECT_EQ(module(view, ModuleType::Dashboard)->reloadCount(), reloads + 1);
    EXPECT_EQ(module(other, ModuleType::Dashboard)->reloadCount(), reloads);
    EXPECT_FALSE(view->isDownloading());
    EXPECT_EQ(view->statusText(), idle);

    // And the other way round.
    otherServices.importManager->dismissProgress();
    // The sender is derived from the manager and is what the windows go by; the same notification
    // under the other manager's sender must not reach this view.
    platform::NotificationCenter::defaultCenter().post(KXProductDataUpdatedNotification,
                                                       tvk_importRunSender(otherServices.importManager.get()));
    // Still the one reload from the first run, while the other window now gets its first.
    EXPECT_EQ(module(view, ModuleType::Dashboard)->reloadCount(), reloads + 1);
    EXPECT_EQ(module(other, ModuleType::Dashboard)->reloadCount(), reloads + 1);
}

TEST_F(AccountWindowTest, GoToEntryPointsSelectTheModuleAndHandOverTheSelection) {
    TVKAccountWindowController* controller = openWindow(addAccount(QStringLiteral("Acme")));
    KXMainViewController* view = controller->mainViewController();
    // A null partner still switches to Finances but hands over an empty selection.
    controller->goToFinancialModuleAndSelectPartner(ObjectId());
    EXPECT_EQ(view->currentModule()->type(), ModuleType::Finances);
    EXPECT_EQ(view->currentModuleView(), module(view, ModuleType::Finances)->view());
    EXPECT_TRUE(module(view, ModuleType::Finances)->lastSelection().isEmpty());

    const ObjectId product = inStore([&](const ManagedObjectContextPtr& context) {
        auto p = tvk_insertIntoContext<TVKProduct>(context);
        // The permanent id is obtained before it leaves this block, so that it goes on naming the
        // same product outside the context that made it.
        context->obtainPermanentIds({p});
        return p->objectId();
    });
    controller->goToDetailsModuleAndSelectProducts({product});
    EXPECT_EQ(view->currentModule()->type(), ModuleType::Details);
    // The selection travels as a map of values, so the product list has to be taken out under its
    // key and in its exact type.
    EXPECT_EQ(module(view, ModuleType::Details)->lastSelection().value(Module::kSelectedProductsKey).value<QList<ObjectId>>(),
              QList<ObjectId>{product});
}

}  // namespace

namespace {

using namespace shell_test;

class AccountWindowControls : public ShellTest {};

TEST_F(AccountWindowControls, EveryControlIsNamedAndEnabled) {
    KXMainViewController* view = openWindow(addAccount(QStringLiteral("Acme")))->mainViewController();
    for (const char* name :
         {"Download All", "Account Picker", "Activity", "Message Log", "Dashboard", "Stats", "Details", "Finances"}) {
        SCOPED_TRACE(name);
        // An account with a product is open, so the sidebar items have to be enabled along with
        // the buttons.
        QWidget* control = findByName(view, QString::fromLatin1(name));
        ASSERT_TRUE(control);
        EXPECT_TRUE(control->isEnabled());
    }
}

TEST_F(AccountWindowControls, DisclosureImageTellsWhetherNoticesWait) {
    KXMainViewController* view = openWindow(addAccount(QStringLiteral("Acme")))->mainViewController();
    EXPECT_EQ(view->disclosureImageName(), QStringLiteral("activity_disclosure_open"));
    inStore(
        [&](const ManagedObjectContextPtr& context) { return tvk_insertIntoContext<TVKUserNotification>(context) != nullptr; });
    // Waits until the notice can be counted in the window's own context. A count that fails is
    // taken as 0, so the wait simply goes on.
    ASSERT_TRUE(waitFor(
        [&] { return tvk_countInContext(TVKUserNotification::tvk_entityName(), view->managedObjectContext()).value_or(0) > 0; }));
    // The image is looked at again when this is posted, so the post has to follow the merge.
    platform::NotificationCenter::defaultCenter().post(KXAccountDataUpdatedNotification, nullptr);
    EXPECT_EQ(view->disclosureImageName(), QStringLiteral("activity_disclosure_issues"));
}

}  // namespace
