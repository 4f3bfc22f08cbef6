// The preferences window's General tab and its frame: how stored choices read back
// (forgivingly), what each control stores and announces, the window's height per
// tab with its top edge kept, and what closing posts.

#include "preferences_test_support.h"

#include "desktop/kit/paging_selection_view.h"
#include "desktop/modules/details/details_rules.h"

#include "common/catalogue/store_front.h"
#include "common/download_import/steps_reports/report_store.h"
#include "common/money/currency_converter.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/notification_center.h"
#include "support/store_file_sql.h"
#include "support/wait_for.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QSet>
#include <QTest>
#include <QToolBar>

namespace {

using namespace prefs_test;

// --- The choices without a window ---

TEST(PreferencesChoices, StoredPictureChoicesReadAsTheDefaultWhenTheyNameNothing) {
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath(QStringLiteral("d.plist")));
    // A palette is stored as its index, 0 to 5. The numbers 6 and -1 lie just outside, 1 << 40 is
    // too large for a 32-bit int, and "Flyboy" is the title of palette 5 but not a stored form;
    // each of these reads as 0.
    const QList<QPair<QVariant, int>> palettes = {
        {QVariant(), 0}, {5, 5}, {3, 3}, {6, 0}, {-1, 0}, {qint64(1) << 40, 0}, {QStringLiteral("Flyboy"), 0}};
    for (const auto& [stored, index] : palettes) {
        // An invalid QVariant stands for a key that is absent, so the key is removed to clear what
        // the previous round stored.
        if (stored.isValid()) defaults.setValue(preferences::kGraphColorDefaults, stored);
        else defaults.remove(preferences::kGraphColorDefaults);
        EXPECT_EQ(preferences::storedGraphColorIndex(defaults), index) << stored.toString().toStdString();
    }
    // A background is stored by its picture's name, whose number is one above the index:
    // "dashboard_background_4" reads as 3. The title "Stone" and the bare number 3 are not stored
    // forms and give the default, 0.
    const QList<QPair<QVariant, int>> backgrounds = {{QVariant(), 0},
                                                     {QStringLiteral("dashboard_background_4"), 3},
                                                     {QStringLiteral("dashboard_background_2"), 1},
                                                     {QStringLiteral("Stone"), 0},
                                                     {QStringLiteral("nothing"), 0},
                                                     {3, 0}};
    for (const auto& [stored, index] : backgrounds) {
        if (stored.isValid()) defaults.setValue(preferences::kDashboardBackgroundDefaults, stored);
        else defaults.remove(preferences::kDashboardBackgroundDefaults);
        EXPECT_EQ(preferences::storedDashboardBackgroundIndex(defaults), index) << stored.toString().toStdString();
        // Reading never writes the default back.
        EXPECT_EQ(defaults.value(preferences::kDashboardBackgroundDefaults), stored);
    }
}

TEST(PreferencesChoices, UpdateChoicesMapToTheTwoSwitchesAndBack) {
    struct Case {
        bool checks, downloads;
        int choice;
    };
    // Checks off means choice 2 whatever the download switch says.
    for (const Case& c : {Case{true, true, 0}, Case{true, false, 1}, Case{false, true, 2}, Case{false, false, 2}})
        EXPECT_EQ(preferences::updateChoiceForSwitches({c.checks, c.downloads}), c.choice) << c.checks << c.downloads;
    // Turning a choice into switches and back must give the same choice, or the pop-up would show
    // something else after a reopening.
    for (int choice : {0, 1, 2}) {
        const auto switches = preferences::switchesForUpdateChoice(choice);
        EXPECT_EQ(preferences::updateChoiceForSwitches(switches), choice);
    }
    // A choice outside 0 to 2 turns both switches off, which reads back as choice 2.
    const auto outside = preferences::switchesForUpdateChoice(7);
    EXPECT_FALSE(outside.automaticChecks);
    EXPECT_FALSE(outside.automaticDownloads);
}

TEST(PreferencesChoices, PreferredStoreFrontIsTheStoredOneElseTheUnitedStates) {
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath(QStringLiteral("d.plist")));
    const QList<const StoreFront*>& list = preferences::countryList();
    ASSERT_GT(list.size(), 100);
    // Callers pass around positions in this list, so its order by name is also the order in which
    // a person sees the stores.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const StoreFront* a, const StoreFront* b) { return a->compareByName(*b) < 0; }));

    // With nothing stored the United States are selected, and asking does not write that default:
    // the key is still absent afterwards.
    const auto us = preferences::selectedCountryIndex(defaults);
    ASSERT_TRUE(us);
    EXPECT_EQ(list.at(*us)->countryCode(), "US");
    EXPECT_FALSE(defaults.value(preferences::kPreferredStoreFrontDefaults).isValid());

    const StoreFront* germany = StoreFront::storeFrontForCountryCode(QStringLiteral("DE"));
    ASSERT_TRUE(germany);
    // Found by pointer: the list holds the same StoreFront objects that the lookup by country code
    // returns.
    const int germanyIndex = int(list.indexOf(germany));
    preferences::setSelectedCountryIndex(defaults, germanyIndex);
    // What is stored is the country's identifier and not its position, so the setting keeps its
    // meaning if the list's order changes.
    EXPECT_EQ(defaults.integerForKey(preferences::kPreferredStoreFrontDefaults), *germany->countryIdentifier());
    EXPECT_EQ(preferences::selectedCountryIndex(defaults), germanyIndex);

    // A stored number that belongs to no country gives no selection at all. The fallback to the
    // United States is for a missing value.
    defaults.setValue(preferences::kPreferredStoreFrontDefaults, 987654321);
    EXPECT_EQ(preferences::selectedCountryIndex(defaults), std::nullopt);
    preferences::setSelectedCountryIndex(defaults, int(list.size()));  // outside: nothing written
    EXPECT_EQ(defaults.integerForKey(preferences::kPreferredStoreFrontDefaults), 987654321);
}

TEST(PreferencesChoices, UniqueNameCountsUpFromOne) {
    // The name itself is used when it is free, even if "Sales 1" is taken. Counting starts at 1
    // and stops at the first gap, so "Sales" and "Sales 1" lead to "Sales 2". Case matters:
    // "sales" does not block "Sales".
    const QList<std::tuple<QString, QStringList, QString>> cases = {
        {"Sales", {"Sales", "Sales 1"}, "Sales 2"},
        {"Sales", {"Sales"}, "Sales 1"},
        {"Sales", {"Sales 1", "Other"}, "Sales"},
        {"Sales", {"sales"}, "Sales"},
        {"Sales", {}, "Sales"},
    };
    for (const auto& [name, listed, expected] : cases)
        EXPECT_EQ(preferences::uniqueName(name, listed), expected) << listed.join(',').toStdString();
}

// --- The window ---

using PreferencesWindowTest = PreferencesTest;

// Picture choices are told apart by the title they show. Null when the strip has no such title.
TVKPagingSelectionButton* choiceButton(TVKPagingSelectionView* view, const QString& title) {
    const auto& choices = view->contentButtons();
    for (TVKPagingSelectionButton* b : choices)
        if (b->text() == title) return b;
    return nullptr;
}

// Looks below the given widget for a type and accessible name, whether the widget is visible or
// not. Tests can so reach controls on a tab that is not showing, and those that care about
// visibility check it themselves.
template <class W>
W* findByName(QWidget* root, const QString& name) {
    for (W* widget : root->findChildren<W*>())
        if (widget->accessibleName() == name) return widget;
    return nullptr;
}

TEST_F(PreferencesWindowTest, PictureChoicesShowTheStoredOneAndStoreTheChosenOne) {
    // Stored before opening, because the window reads the choice as it is built. The name matches
    // no picture, so the default must show while the stored text stays untouched.
    defaults->setValue(preferences::kDashboardBackgroundDefaults, QStringLiteral("no such picture"));
    KXPreferencesController& prefs = open();
    auto* palette = findByName<TVKPagingSelectionView>(prefs.panel(), "Graph Colors");
    auto* background = findByName<TVKPagingSelectionView>(prefs.panel(), "Dashboard Background");
    ASSERT_TRUE(palette && background);
    EXPECT_TRUE(background->usesPatternImages());
    ASSERT_EQ(palette->contentButtons().size(), 6);
    ASSERT_EQ(background->contentButtons().size(), 4);
    EXPECT_EQ(palette->selectedIndex(), 0u);
    EXPECT_EQ(palette->contentButtons().at(0)->text(), "Default");
    EXPECT_EQ(background->selectedIndex(), 0u);
    EXPECT_EQ(background->contentButtons().at(0)->text(), "Default");
    EXPECT_EQ(defaults->stringForKey(preferences::kDashboardBackgroundDefaults), "no such picture");

    choiceButton(palette, "Flyboy")->click();
    choiceButton(background, "Stone")->click();
    // The palette goes in as its index, 5 for the last of six. The background goes in as its
    // picture's name, whose number 4 belongs to index 3, as the reopened window shows.
    EXPECT_EQ(defaults->value(preferences::kGraphColorDefaults), QVariant(qint64(5)));
    EXPECT_EQ(defaults->value(preferences::kDashboardBackgroundDefaults), QVariant("dashboard_background_4"));

    // Opened anew: the stored background shows; a stored palette outside the six
    // shows the default one rather than nothing.
    defaults->setValue(preferences::kGraphColorDefaults, 9);
    // The first controller is released before the second is built, so what the new window shows
    // can come from the stored values alone.
    controller.reset();
    KXPreferencesController& again = open();
    EXPECT_EQ(findByName<TVKPagingSelectionView>(again.panel(), "Graph Colors")->selectedIndex(), 0u);
    EXPECT_EQ(findByName<TVKPagingSelectionView>(again.panel(), "Dashboard Background")->selectedIndex(), 3u);
}

// A reader hears every button of the General tab by a name, the arrows beside the
// palettes too.
TEST_F(PreferencesWindowTest, EveryButtonOfTheGeneralTabHasAName) {
    KXPreferencesController& prefs = open();
    auto* palette = findByName<TVKPagingSelectionView>(prefs.panel(), "Graph Colors");
    ASSERT_TRUE(palette);
    // Asked through the accessibility interface, which is what a screen reader uses, rather than
    // through the widget's own property.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(palette->leftScrollButton())->text(QAccessible::Name), "Scroll Left");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(palette->rightScrollButton())->text(QAccessible::Name), "Scroll Right");
    for (QAbstractButton* button : prefs.tabContent(KXPreferencesController::GeneralTab)->findChildren<QAbstractButton*>()) {
        // Visibility is judged relative to the panel, so buttons that the tab hides in its present
        // state are left out.
        if (!button->isVisibleTo(prefs.panel())) continue;
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).trimmed().isEmpty())
            << button->metaObject()->className();
    }
}

// The keyboard reaches the tab switch, the palette's arrows and every picture choice
// with Tab (a choice out of sight comes into view, ringed while it has the keyboard);
// Space chooses what has it.
TEST_F(PreferencesWindowTest, TabReachesTheTabSwitchTheArrowsAndEveryPictureChoice) {
    KXPreferencesController& prefs = open();
    QWidget* panel = prefs.panel();
    // Keyboard focus belongs to the active window; without waiting for activation focusWidget()
    // could be null and the Tab presses would lead nowhere.
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    auto* palette = findByName<TVKPagingSelectionView>(panel, "Graph Colors");
    auto* background = findByName<TVKPagingSelectionView>(panel, "Dashboard Background");
    ASSERT_TRUE(palette && background);
    // The arrow shows because the six palettes do not fit side by side, a condition the later
    // steps need to have a choice out of sight.
    ASSERT_FALSE(palette->rightScrollButton()->isHidden());
    // Sends one Tab to whatever has the focus, or to the panel when nothing has it, and returns
    // the widget the focus moved to.
    const auto tab = [&] {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : panel, Qt::Key_Tab);
        return QApplication::focusWidget();
    };
    const auto tabTo = [&](QWidget* target) {
        // The limit turns a target that cannot be reached into a failed check instead of an
        // endless loop.
        for (int i = 0; i < 100; ++i)
            if (tab() == target) return true;
        return false;
    };

    // A hundred presses go round the window more than once.
    QSet<QWidget*> reached;
    for (int i = 0; i < 100; ++i) reached << tab();
    // The left arrow is missing here on purpose: it is checked further down, once the strip has
    // moved away from its start.
    QList<QWidget*> expected{findByName<QAbstractButton>(panel, "General"), findByName<QAbstractButton>(panel, "Accounts"),
                             palette->rightScrollButton()};
    for (TVKPagingSelectionView* strip : {palette, background})
        for (TVKPagingSelectionButton* choice : strip->contentButtons()) expected << choice;
    for (QWidget* widget : expected) {
        ASSERT_TRUE(widget);
        EXPECT_TRUE(reached.contains(widget))
            << widget->accessibleName().toStdString() << qobject_cast<QAbstractButton*>(widget)->text().toStdString();
    }

    // The last palette, out of sight at first: reached, it slides into view.
    palette->setSelectedIndex(0, false);
    TVKPagingSelectionButton* flyboy = choiceButton(palette, "Flyboy");
    ASSERT_TRUE(flyboy);
    // The premise of the next steps: the button's geometry lies at least partly outside the
    // strip's visible area, so reaching it has to scroll.
    ASSERT_FALSE(palette->contentView()->rect().contains(flyboy->geometry()));
    ASSERT_TRUE(tabTo(flyboy));
    // The slide is animated, so both its end and the button's full visibility are waited for.
    ASSERT_SOON(!palette->isAnimating() && palette->contentView()->rect().contains(flyboy->geometry()));
    EXPECT_TRUE(tabTo(palette->leftScrollButton()));
    ASSERT_TRUE(tabTo(flyboy));
    QTest::keyClick(flyboy, Qt::Key_Space);
    EXPECT_EQ(defaults->value(preferences::kGraphColorDefaults), QVariant(qint64(5)));
    EXPECT_TRUE(flyboy->isChecked());
    // Two pictures of the same checked button are compared, with the focus and after Tab has moved
    // it on. As the button stays chosen, the difference shows that the focus is drawn separately
    // from the choice.
    const QImage ringed = flyboy->grab().toImage();
    tab();
    ASSERT_NE(QApplication::focusWidget(), flyboy);
    EXPECT_NE(flyboy->grab().toImage(), ringed);

    // The tab switch: Space on Accounts shows that tab.
    QWidget* accounts = findByName<QAbstractButton>(panel, "Accounts");
    ASSERT_TRUE(tabTo(accounts));
    const QImage focused = accounts->grab().toImage();
    accounts->clearFocus();
    EXPECT_NE(accounts->grab().toImage(), focused);
    // The focus was cleared for the comparison above and has to come back before Space is pressed.
    accounts->setFocus(Qt::TabFocusReason);
    QTest::keyClick(accounts, Qt::Key_Space);
    EXPECT_EQ(prefs.selectedTab(), KXPreferencesController::AccountsTab);
}

// Escape and Ctrl+W, typed wherever the focus is, close the window as its close
// button does.
TEST_F(PreferencesWindowTest, EscapeAndCtrlWCloseTheWindow) {
    // A new window is opened for each key, so the second does not depend on how the first was
    // closed.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        KXPreferencesController& prefs = open();
        prefs.panel()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(prefs.panel()));
        // The keys go to the widget that has the focus inside the panel, or to the panel itself if
        // there is none, to show that a focused control does not swallow them.
        QWidget* focus = prefs.panel()->focusWidget();
        QTest::keySequence(focus ? focus : prefs.panel(), keys);
        EXPECT_FALSE(prefs.panel()->isVisible());
        EXPECT_FALSE(prefs.displaying());
        controller.reset();
    }
}

TEST_F(PreferencesWindowTest, TheUpdateChoiceIsReadFromTheUpdaterOnOpeningAndWrittenBack) {
    // Checks off with downloads on: the download switch has no effect then, so the pop-up must
    // open on choice 2.
    preferences::UpdateSwitches updater{false, true};
    QList<std::pair<bool, bool>> written;
    PreferencesEnvironment environment;
    environment.readUpdateSwitches = [&] { return updater; };
    // Records what is written and also keeps it as the updater's new state, so a later read gives
    // back what the window wrote.
    environment.writeUpdateSwitches = [&](const preferences::UpdateSwitches& s) {
        written.append({s.automaticChecks, s.automaticDownloads});
        updater = s;
    };
    KXPreferencesController& prefs = open(environment);
    auto* popUp = findByName<QComboBox>(prefs.panel(), "Updates");
    ASSERT_TRUE(popUp);
    EXPECT_EQ(popUp->currentIndex(), 2);

    // QComboBox emits activated when a person chooses, not when code sets the index. Emitting it
    // by hand does not move the index, so the 1 checked below was set by the window in response.
    // Choice 1 is written as checks on, downloads off.
    emit popUp->activated(1);
    EXPECT_EQ(written, (QList<std::pair<bool, bool>>{{true, false}}));
    EXPECT_EQ(popUp->currentIndex(), 1);

    // Read again only when the window opens anew after a close.
    updater = {true, true};
    // The updater now says both on, which is choice 0, but showing a window that is already open
    // does not read it again and the pop-up stays at 1. After the close the next showing reads 0.
    prefs.showWindow();
    EXPECT_EQ(popUp->currentIndex(), 1);
    prefs.panel()->close();
    prefs.showWindow();
    EXPECT_EQ(popUp->currentIndex(), 0);
}

TEST_F(PreferencesWindowTest, StoreFrontRoundingAndBackupControlsStoreTheirChoice) {
    KXPreferencesController& prefs = open();
    auto* stores = findByName<QComboBox>(prefs.panel(), "Preferred Store");
    ASSERT_TRUE(stores);
    EXPECT_EQ(stores->currentText(), StoreFront::storeFrontForCountryCode(QStringLiteral("US"))->name());

    const StoreFront* japan = StoreFront::storeFrontForCountryCode(QStringLiteral("JP"));
    // The index is looked up by the store's name in the pop-up, while the value checked is the
    // country's identifier: the window has to translate between them.
    emit stores->activated(stores->findText(japan->name()));
    EXPECT_EQ(defaults->integerForKey(preferences::kPreferredStoreFrontDefaults), *japan->countryIdentifier());

    // The token is held in a local variable so that the observer lasts to the end of the test, as
    // long as the counter it writes to.
    int roundings = 0;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        details::kRoundingChangedNotification, [&](const platform::Notification&) { ++roundings; });
    findByName<QCheckBox>(prefs.panel(), "Rounding")->click();
    EXPECT_EQ(roundings, 1);
    EXPECT_TRUE(defaults->boolForKey(details::kRoundAmountsKey));

    findByName<QCheckBox>(prefs.panel(), "Back Up Reports")->click();
    // Both boxes start unticked in fresh settings, so a single click stores true.
    EXPECT_TRUE(defaults->boolForKey(ReportStore::kBackupReportsOnImportKey));
}

TEST_F(PreferencesWindowTest, TheChosenBackupFolderIsStoredAndACancelKeepsTheOldOne) {
    std::optional<QString> chosen = dir.filePath(QStringLiteral("backups"));
    PreferencesEnvironment environment;
    // Answers at once with the present value of chosen. It is captured by reference, so resetting
    // it later makes the same chooser act as a cancelled one.
    environment.chooseFolder = [&](QWidget*, auto answer) { answer(chosen); };
    KXPreferencesController& prefs = open(environment);
    auto* choose = findByName<QPushButton>(prefs.panel(), "Choose Backup Folder");
    choose->click();
    EXPECT_EQ(defaults->stringForKey(ReportStore::kBackupReportsOnImportPathKey), *chosen);
    // An empty answer stands for a cancel and must not clear the stored path.
    chosen.reset();
    choose->click();
    EXPECT_EQ(defaults->stringForKey(ReportStore::kBackupReportsOnImportPathKey), dir.filePath("backups"));
}

TEST_F(PreferencesWindowTest, CurrencyChangedIsPostedAfterTheCodeIsStored) {
    KXPreferencesController& prefs = open();
    auto* currencies = findByName<QComboBox>(prefs.panel(), "Display Currency");
    ASSERT_TRUE(currencies);
    EXPECT_EQ(currencies->currentText(), "US Dollar");
    const int euro = currencies->findText(QStringLiteral("Euro"));
    ASSERT_GE(euro, 0);

    // The observer reads the setting at the moment of the notification. Listeners that convert
    // amounts then need the new code, so "EUR" must already be stored; posting first would put the
    // old value in this list.
    QStringList storedWhenPosted;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        CurrencyConverter::kCurrencyChangedNotification, [&](const platform::Notification& n) {
            // The sender is compared by address with the open controller.
            EXPECT_EQ(n.sender, &prefs);
            storedWhenPosted << defaults->stringForKey(QStringLiteral("SelectedCurrency"));
        });
    emit currencies->activated(euro);
    EXPECT_EQ(storedWhenPosted, QStringList{"EUR"});
}

TEST_F(PreferencesWindowTest, ThePanelFollowsTheTabsHeightWithItsTopEdgeKept) {
    KXPreferencesController& prefs = open();
    prefs.panel()->move(120, 200);
    QApplication::processEvents();
    const int top = prefs.panel()->geometry().top();
    // The panel is 77 higher than the tab's content. The General tab is compared by its own
    // height, the Accounts tab below with fixed numbers.
    EXPECT_EQ(prefs.panel()->height(), prefs.tabContent(KXPreferencesController::GeneralTab)->height() + 77);

    // A known height makes the result exact: 300 + 77 = 377. The check can follow the click
    // directly because open() sets the resize time to zero.
    prefs.tabContent(KXPreferencesController::AccountsTab)->setFixedHeight(300);
    auto* toolbar = prefs.panel()->findChild<QToolBar*>();
    ASSERT_TRUE(toolbar);
    findByName<QAbstractButton>(toolbar, "Accounts")->click();
    EXPECT_EQ(prefs.selectedTab(), KXPreferencesController::AccountsTab);
    EXPECT_EQ(prefs.panel()->height(), 377);
    // A changed height must move the bottom edge. Were the panel to grow from its bottom or its
    // middle, the top would differ from the one noted after the move.
    EXPECT_EQ(prefs.panel()->geometry().top(), top);

    findByName<QAbstractButton>(toolbar, "General")->click();
    EXPECT_EQ(prefs.selectedTab(), KXPreferencesController::GeneralTab);
    EXPECT_EQ(prefs.panel()->height(), prefs.tabContent(KXPreferencesController::GeneralTab)->height() + 77);
    EXPECT_EQ(prefs.panel()->geometry().top(), top);
}

TEST_F(PreferencesWindowTest, ClosingAfterSettingsOnlySavesAndPostsNothing) {
    addStoreAccount(QStringLiteral("Main"));
    KXPreferencesController& prefs = open();
    int updates = 0;
    // Registered after the account is added, so the count covers what happens in the window and on
    // its close.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        KXAccountDataUpdatedNotification, [&](const platform::Notification&) { ++updates; });
    choiceButton(findByName<TVKPagingSelectionView>(prefs.panel(), "Graph Colors"), "Autumn")->click();
    findByName<QCheckBox>(prefs.panel(), "Rounding")->click();
    prefs.panel()->close();
    // A palette and a rounding choice are settings, not account data, so the close posts no
    // update; it also leaves no unsaved changes in the window's context.
    EXPECT_EQ(updates, 0);
    EXPECT_FALSE(prefs.isVisible());
    EXPECT_FALSE(prefs.displaying());
    EXPECT_FALSE(prefs.managedObjectContext()->hasChanges());
}

TEST_F(PreferencesWindowTest, SignOutAsksFirstAndThenSignsTheServiceAccountOut) {
    addStoreAccount(QStringLiteral("Main"));
    KXPreferencesController& prefs = open();
    auto* label = findByName<QLabel>(prefs.panel(), "Service Account");
    EXPECT_EQ(label->text(), "Signed in as seller@example.com");
    auto* signOut = findByName<QPushButton>(prefs.panel(), "Sign Out");
    ASSERT_TRUE(signOut && signOut->isVisibleTo(prefs.panel()));

    // "Cancel" has to come first, since "OK" ends the session. The expected state follows from the
    // answer: still signed in after "Cancel", signed out after "OK".
    for (const QString& answer : {QStringLiteral("Cancel"), QStringLiteral("OK")}) {
        signOut->click();
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(
            shell_test::waitFor([&] { return (alert = alertWithText("Are you sure you want to log out of tarvek.app?")); }));
        button(alert, answer)->click();
        QApplication::processEvents();
        EXPECT_EQ(prefs.tarvekAccount()->loggedIn(), answer == "Cancel") << answer.toStdString();
    }
    // The label follows the sign-out with a delay, so it is waited for. The "Sign In" button then
    // takes its place in the panel.
    ASSERT_TRUE(shell_test::waitFor([&] { return label->text() == QStringLiteral("Not signed in"); }));
    EXPECT_FALSE(prefs.tarvekAccount()->loggedIn());
    EXPECT_TRUE(findByName<QPushButton>(prefs.panel(), "Sign In")->isVisibleTo(prefs.panel()));
}

// A sign-out the store refuses is told, and the panel shows the account still signed in.
TEST_F(PreferencesWindowTest, ASignOutTheStoreRefusesIsToldAndLeavesTheAccountSignedIn) {
    addStoreAccount(QStringLiteral("Main"));
    KXPreferencesController& prefs = open();
    auto* label = findByName<QLabel>(prefs.panel(), "Service Account");
    // The trigger aborts each update of the service account's table, which makes saving the
    // sign-out fail in the database while the rest of the window works as usual.
    test_support::runOnStoreFile(
        document->storePath(),
        "CREATE TRIGGER refuse BEFORE UPDATE ON TVKTarvekAccount BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    // The answer has to be queued before the click that raises the question.
    services.alerts->answerNextWith(0);  // the question's OK
    findByName<QPushButton>(prefs.panel(), "Sign Out")->click();
    // Looks for the alert whose further text carries the database's own message, so a failure for
    // another reason would not pass.
    const auto refused = [&] {
        for (const Alert& alert : services.alerts->recorded())
            if (alert.message == "Your change could not be saved." && alert.information.contains("disk is full")) return true;
        return false;
    };
    ASSERT_TRUE(shell_test::waitFor(refused));
    // The sign-out is taken back after the failed save, hence the wait. The panel must agree with
    // the store, where the account is still signed in.
    ASSERT_TRUE(shell_test::waitFor([&] { return prefs.tarvekAccount()->loggedIn(); }));
    EXPECT_EQ(label->text(), "Signed in as seller@example.com");
    test_support::runOnStoreFile(document->storePath(), "DROP TRIGGER refuse;");
}

TEST_F(PreferencesWindowTest, SigningInAsAnotherAccountTellsTheDocumentAndListsThatAccountsStoreAccounts) {
    addStoreAccount(QStringLiteral("Main"));
    int changes = 0;
    PreferencesEnvironment environment;
    environment.serviceAccountChanged = [&] { ++changes; };
    KXPreferencesController& prefs = open(environment);
    // Makes sure there is a list to lose: one account of the first service account is showing
    // before the change.
    ASSERT_EQ(prefs.accountsTab()->accounts().size(), 1);
    // The part of credentials before the comma is the account's id: "88,new" gives the "88"
    // checked at the end.
    maker.http().setRoute("POST", "/api/users/verify",
                          FakeHttpService::Answer(200, R"({"success":true,"credentials":"88,new","credentials_digest":"d"})"));
    prefs.login();
    QLineEdit* email = nullptr;
    // The sign-in form comes up inside the panel after login() is called, so its first field is
    // waited for; the others are taken as present once it is there.
    ASSERT_TRUE(shell_test::waitFor([&] { return (email = findByName<QLineEdit>(prefs.panel(), "Email")); }));
    QTest::keyClicks(email, QStringLiteral("other@example.com"));
    QTest::keyClicks(findByName<QLineEdit>(prefs.panel(), "Password"), QStringLiteral("pw"));
    findByName<QPushButton>(prefs.panel(), "Log In")->click();
    auto* label = findByName<QLabel>(prefs.panel(), "Service Account");
    ASSERT_TRUE(shell_test::waitFor([&] { return label->text() == QStringLiteral("Signed in as other@example.com"); }));
    // The document is told once for the whole sign-in, not for each step of it.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(prefs.tarvekAccount()->tarvekId(), "88");
    // The new service account has no store accounts yet.
    EXPECT_TRUE(prefs.accountsTab()->accounts().isEmpty());
}

}  // namespace
