// The product configuration pop-over on a real store: its defaults, the sizes of its
// sections, competitors from a copied address, named and pictured by the public
// store's fake on loopback, edits it refuses, and the visibility notice on closing.
#include "details_test_support.h"

#include "desktop/modules/details/configure_product_popover.h"
#include "desktop/modules/details/details_module.h"
#include "desktop/modules/details/product_list_controller.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/kit/popover.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/screen_save.h"

#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_partner.h"
#include "common/model/tvk_partner_share.h"
#include "common/services/remote/remote_services.h"

#include "support/store_fakes.h"
#include "support/test_helpers.h"

#include <QAccessible>
#include <QBuffer>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

namespace {

using namespace details_test;

class ConfigureProductTest : public DetailsTest {
protected:
    std::shared_ptr<TVKProduct> product() {
        if (productId.isNull()) productId = makeAccount({"Game"}).first();
        return object<TVKProduct>(productId);
    }
    ObjectId productId;
};

TEST_F(ConfigureProductTest, DefaultsShowDefaultCountryAndWhite) {
    auto game = product();
    for (const std::optional<qint64> stored : {std::optional<qint64>(), std::optional<qint64>(999999)}) {
        game->setPreferredStoreCountryIdentifier(stored);
        TVKConfigureProductController controller;
        controller.setProduct(game);
        EXPECT_EQ(controller.selectedCountryIndex(), 0);
        EXPECT_EQ(controller.countryList().first(), "Default");
        EXPECT_EQ(controller.graphColor(), QColor(Qt::white));
    }
    TVKConfigureProductController controller;
    controller.setProduct(game);
    const QStringList countries = controller.countryList();
    QStringList sorted = countries.mid(1);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(countries.mid(1), sorted);
    controller.setSelectedCountryIndex(1);
    EXPECT_TRUE(game->preferredStoreCountryIdentifier().has_value());
    TVKConfigureProductController reopened;
    reopened.setProduct(game);
    EXPECT_EQ(reopened.selectedCountryIndex(), 1);
    controller.setSelectedCountryIndex(0);
    EXPECT_FALSE(game->preferredStoreCountryIdentifier().has_value());

    controller.setGraphColor(QColor(255, 0, 0));
    EXPECT_EQ(controller.graphColor(), QColor(255, 0, 0));
    controller.resetGraphColor();
    EXPECT_TRUE(game->graphColor().isEmpty());
    EXPECT_EQ(controller.graphColor(), QColor(Qt::white));
}

// Opened from the Details list as a person does: a product without a colour of its own
// shows, in the "Graph Colour" box, the colour its graphs draw it in (the chosen
// palette's first); "−" and "↻" rest until a competitor row is chosen.
TEST_F(ConfigureProductTest, TheColourBoxShowsTheDrawnColourAndTheRowButtonsWaitForARow) {
    product();
    defaults->setValue(TVKColorList::kGraphColorDefaultsKey, 1);
    const QColor drawn = TVKColorList::graphColors().at(1).first();
    auto module = makeModule();
    TVKProductListController* list = module->currentList();
    list->configureProduct(int(rowNames(list).indexOf("Game")));
    TVKConfigureProductController* popover = list->configureProductController();
    ASSERT_TRUE(popover);
    QWidget* view = popover->view();
    const auto named = [&](const QString& name) {
        for (auto* button : view->findChildren<QPushButton*>())
            if (button->accessibleName() == name) return button;
        return static_cast<QPushButton*>(nullptr);
    };
    QPushButton* colour = named("Graph Colour");
    ASSERT_TRUE(colour);
    EXPECT_TRUE(colour->styleSheet().contains(drawn.name())) << colour->styleSheet().toStdString();
    EXPECT_EQ(colour->accessibleDescription(), drawn.name());

    QPushButton* remove = named("Remove Competitor");
    QPushButton* update = named("Update Competitor");
    ASSERT_TRUE(remove && update);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_FALSE(update->isEnabled());
    const QString address = QStringLiteral("https://apps.example.com/us/app/rival/id284882215?mt=8");
    ASSERT_TRUE(popover->addCompetitor(&address));
    auto* competitors = view->findChild<QListWidget*>(QStringLiteral("competitors"));
    ASSERT_TRUE(competitors && competitors->count() == 1);
    competitors->setCurrentRow(0);
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    EXPECT_EQ(competitors->count(), 0);
    EXPECT_FALSE(remove->isEnabled());
}

TEST_F(ConfigureProductTest, SectionsGrowWithTheirRowsAndCompetitorsComeFromCopiedAddresses) {
    auto game = product();
    TVKConfigureProductController controller;
    controller.setProduct(game);
    controller.view();
    EXPECT_EQ(controller.partnerHeight(), 66);
    EXPECT_EQ(controller.competitorHeight(), 60);

    const QString address = QStringLiteral("https://apps.example.com/us/app/rival/id284882215?mt=8");
    auto rival = controller.addCompetitor(&address);
    ASSERT_TRUE(rival);
    EXPECT_EQ(rival->appleIdentifier(), "284882215");
    EXPECT_EQ(controller.editingCompetitorRow(), -1);
    EXPECT_TRUE(controller.isAnimating());
    EXPECT_TRUE(module_test::waitFor([&] { return !controller.isAnimating(); }));
    EXPECT_EQ(controller.competitorHeight(), 96);

    const QString nothing = QStringLiteral("no address here");
    auto blank = controller.addCompetitor(&nothing);
    EXPECT_TRUE(blank->appleIdentifier().isEmpty());
    EXPECT_GE(controller.editingCompetitorRow(), 0);  // its name opens for the address
    for (int i = 0; i < 2; ++i) controller.addCompetitor(&address);
    EXPECT_TRUE(module_test::waitFor([&] { return !controller.isAnimating(); }));
    EXPECT_EQ(controller.competitorHeight(), 152);
    EXPECT_EQ(game->competitiveProducts().size(), 4);

    // Five partners: the partner section stops at 122.
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto stored = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, productId));
        for (int i = 0; i < 5; ++i) {
            auto partner = tvk_insertIntoContext<TVKPartner>(c);
            partner->setName(QStringLiteral("P%1").arg(i));
            auto share = tvk_insertIntoContext<TVKPartnerShare>(c);
            share->setPartner(partner);
            share->setProduct(stored);
        }
    });
    QApplication::processEvents();
    TVKConfigureProductController withPartners;
    withPartners.setProduct(game);
    withPartners.sizeSections(false);
    EXPECT_EQ(withPartners.partnerHeight(), 122);
}

// Shown from a widget, the pop-over holds the whole view (its width is fixed) and the
// store row's label is not squeezed by the longest store name.
TEST_F(ConfigureProductTest, TheShownPopoverHoldsItsWholeView) {
    auto game = product();
    QWidget anchor;
    anchor.resize(400, 300);
    anchor.show();
    TVKConfigureProductController controller;
    controller.setProduct(game);
    controller.showPopoverRelativeToRect(QRect(20, 20, 40, 40), &anchor, Qt::BottomEdge);
    TVKPopover* popover = controller.popover();
    ASSERT_TRUE(popover);
    // A screen reader meets it among the application's windows, named for what it does.
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(popover);
    EXPECT_EQ(shown->role(), QAccessible::Dialog);
    EXPECT_EQ(shown->text(QAccessible::Name), "Configure Product");
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    EXPECT_EQ(application->child(application->indexOfChild(shown)), shown);
    QWidget* view = controller.view();
    EXPECT_GE(popover->contentSize().width(), view->width());
    EXPECT_GE(popover->contentSize().height(), view->minimumSizeHint().height());
    QLabel* country = nullptr;
    for (auto* label : view->findChildren<QLabel*>())
        if (label->text() == "Store country:") country = label;
    ASSERT_TRUE(country);
    EXPECT_GE(country->width(), country->sizeHint().width());
    popover->close();
}

class CompetitorLookupTest : public ConfigureProductTest {
protected:
    void SetUp() override {
        ConfigureProductTest::SetUp();
        RemoteConfig config = RemoteConfig::builtIn();
        config.publicStoreUrl = store.url(QStringLiteral("/"));
        remotes = std::make_shared<const RemoteServices>(config);
    }
    static QStringList rowTitles(QListWidget* list) {
        QStringList titles;
        for (int i = 0; i < list->count(); ++i) titles << list->item(i)->text();
        return titles;
    }
    // As a person edits a row: the row chosen, F2 opens its editor; answers the text
    // the editor starts with, then types `typed` over it and presses Return (nothing
    // typed: Return on the text as it was).
    static QString editRow(QListWidget* list, int row, const std::optional<QString>& typed) {
        // The editor open now (a closed one may linger, hidden, until it is deleted).
        const auto openEditor = [list]() -> QLineEdit* {
            for (auto* field : list->viewport()->findChildren<QLineEdit*>())
                if (field->isVisible()) return field;
            return nullptr;
        };
        // A previous edit closes on a later turn of the event loop: F2 before then
        // would find its editor still open.
        (void)QTest::qWaitFor([&] { return !openEditor(); }, 5000);
        list->setFocus();
        list->setCurrentRow(row);
        QTest::keyClick(list, Qt::Key_F2);
        QPointer<QLineEdit> editor;
        (void)QTest::qWaitFor([&] { return (editor = openEditor()) != nullptr; }, 5000);
        if (!editor) return QStringLiteral("<no editor>");
        const QString started = editor->text();
        if (typed) {
            editor->selectAll();
            if (typed->isEmpty()) QTest::keyClick(editor, Qt::Key_Delete);
            else QTest::keyClicks(editor, *typed);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        // Committed and closed on a later turn; the edit is applied on the one after.
        (void)QTest::qWaitFor([&] { return !editor || !editor->isVisible(); }, 5000);
        QApplication::processEvents();
        return started;
    }
    // The pop-over's view shown as a person sees it, and its competitor list.
    static QListWidget* shownCompetitorList(TVKConfigureProductController& controller) {
        QWidget* view = controller.view();
        view->resize(view->sizeHint());
        view->show();
        return view->findChild<QListWidget*>(QStringLiteral("competitors"));
    }
    // A competitor of the product with the store identifier 777 and a name.
    std::shared_ptr<TVKCompetitiveProduct> competitor(const std::shared_ptr<TVKProduct>& of, const QString& name) {
        auto rival = tvk_insertIntoContext<TVKCompetitiveProduct>(context);
        rival->setProduct(of);
        rival->setAppleIdentifier(QStringLiteral("777"));
        rival->setName(name);
        return rival;
    }
    FakeHttpService store;
    store_fakes::PublicStore publicStore{store};
    RemoteServicesPtr remotes;
};

TEST_F(CompetitorLookupTest, AnAddedCompetitorTakesItsNameAndIconFromTheStore) {
    publicStore.setLookup(QStringLiteral("US"), QStringLiteral("284882215"),
                          {{"trackName", "Rival Racer"}, {"artworkUrl100", store.url("/art/rival.png").toString()}});
    QImage art(57, 57, QImage::Format_ARGB32);
    art.fill(QColor(200, 40, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    art.save(&buffer, "PNG");
    publicStore.setPath(QStringLiteral("/art/rival.png"), store_fakes::png(png));

    auto game = product();
    TVKConfigureProductController controller;
    controller.setProduct(game);
    controller.setCompetitorLookup(remotes->competitorLookup());
    QWidget* view = controller.view();
    auto* list = view->findChild<QListWidget*>(QStringLiteral("competitors"));
    ASSERT_TRUE(list);

    // The "+" button takes the store address the user copied.
    QApplication::clipboard()->setText(QStringLiteral("https://apps.example.com/us/app/rival/id284882215?mt=8"));
    QPushButton* add = nullptr;
    for (auto* button : view->findChildren<QPushButton*>())
        if (button->accessibleName() == "Add Competitor") add = button;
    ASSERT_TRUE(add);
    add->click();
    ASSERT_EQ(game->competitiveProducts().size(), 1);
    EXPECT_EQ(rowTitles(list), QStringList{"284882215"});  // until the store answers

    // Nothing but the context keeps the competitor meanwhile (as in the running
    // pop-over, whose rows are texts): it is read afresh each time.
    const auto rival = [&] { return game->competitiveProducts().value(0); };
    ASSERT_TRUE(module_test::waitFor([&] { return rival() && rival()->name() == "Rival Racer"; }));
    EXPECT_EQ(QImage::fromData(rival()->iconData()).pixelColor(10, 10), QColor(200, 40, 40));
    EXPECT_EQ(rowTitles(list), QStringList{"Rival Racer"});
    EXPECT_EQ(list->item(0)->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(200, 40, 40));
    // Asked in the country of the product's store front, and saved through to the file.
    ASSERT_FALSE(store.requests().isEmpty());
    EXPECT_EQ(store.requests().first().param("country"), QStringLiteral("US"));
    EXPECT_FALSE(context->hasChanges());

    // Shown again, a competitor with its icon asks nothing more; the update button asks again.
    const auto asked = store.requests().size();
    TVKConfigureProductController again;
    again.setProduct(game);
    again.setCompetitorLookup(remotes->competitorLookup());
    again.view();
    QApplication::processEvents();
    EXPECT_EQ(store.requests().size(), asked);
    again.updateCompetitiveProduct(0);
    EXPECT_TRUE(module_test::waitFor([&] { return store.requests().size() > asked; }));
}

TEST_F(CompetitorLookupTest, ANameLessAnswerOrAFailedLookupKeepsWhatTheCompetitorHas) {
    auto game = product();
    auto rival = competitor(game, QStringLiteral("Known Name"));
    publicStore.setLookup(QStringLiteral("US"), QStringLiteral("777"), {{"artistName", "someone"}});
    TVKConfigureProductController controller;
    controller.setProduct(game);
    controller.setCompetitorLookup(remotes->competitorLookup());
    controller.view();
    EXPECT_TRUE(module_test::waitFor([&] { return !store.requests().isEmpty(); }));
    QTest::qWait(200);
    EXPECT_EQ(rival->name(), "Known Name");
}

TEST_F(CompetitorLookupTest, EditsWithoutAStoreIdentifierAreRefusedAndAnEmptyTextClearsTheIdentifier) {
    auto game = product();
    TVKConfigureProductController controller;
    controller.setProduct(game);
    QWidget* view = controller.view();
    QListWidget* list = shownCompetitorList(controller);
    const QString address = QStringLiteral("https://apps.example.com/us/app/rival/id555?mt=8");
    auto rival = controller.addCompetitor(&address);
    ASSERT_EQ(rival->appleIdentifier(), "555");

    struct Case {
        QString typed;
        bool kept;
        QString identifier;  // after the edit
        QString row;  // what the row shows then
    };
    const QList<Case> cases = {
        {"no digits here", false, "555", "555"},
        {"   ", true, QString(), "Paste the store page address"},
        {"more words", false, QString(), "Paste the store page address"},
        {"https://apps.example.com/app/id123456", true, "123456", "123456"},
        {"987654", true, "987654", "987654"},
    };
    for (const Case& c : cases) {
        editRow(list, 0, c.typed);
        // The edit is applied on a later turn of the event loop.
        // (The checks below say what is wrong when it never arrives.)
        (void)QTest::qWaitFor(
            [&] {
                return rival->appleIdentifier() == c.identifier && list->item(0)->text() == c.row &&
                       controller.competitorMessage().isEmpty() == c.kept;
            },
            2000);
        EXPECT_EQ(rival->appleIdentifier(), c.identifier) << c.typed.toStdString();
        EXPECT_EQ(list->item(0)->text(), c.row) << c.typed.toStdString();
        const QString message = controller.competitorMessage();
        EXPECT_EQ(message.isEmpty(), c.kept) << c.typed.toStdString();
        if (!c.kept) {
            EXPECT_TRUE(message.contains(c.typed)) << message.toStdString();
            EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("competitorMessage"))->isVisibleTo(view));
        }
    }
    EXPECT_FALSE(context->hasChanges());  // what was kept is saved
}

// A named competitor's row shows the name, but its editor starts from the store
// identifier: Return on it keeps the competitor as it is, and a new address typed
// over it follows another app.
TEST_F(CompetitorLookupTest, EditingANamedCompetitorStartsFromItsIdentifier) {
    auto game = product();
    auto rival = competitor(game, QStringLiteral("Rival Racer"));
    TVKConfigureProductController controller;
    controller.setProduct(game);
    QListWidget* list = shownCompetitorList(controller);
    ASSERT_TRUE(list);
    ASSERT_EQ(rowTitles(list), QStringList{"Rival Racer"});

    EXPECT_EQ(editRow(list, 0, std::nullopt), "777");
    EXPECT_EQ(controller.competitorMessage(), QString());
    EXPECT_EQ(rival->appleIdentifier(), "777");
    EXPECT_EQ(rival->name(), "Rival Racer");
    EXPECT_EQ(rowTitles(list), QStringList{"Rival Racer"});

    EXPECT_EQ(editRow(list, 0, QStringLiteral("https://apps.example.com/us/app/other/id4242")), "777");
    EXPECT_TRUE(QTest::qWaitFor([&] { return rival->appleIdentifier() == "4242"; }, 10000));
    // A new app: its name is asked for again, and the row shows the identifier meanwhile.
    EXPECT_TRUE(rival->name().isEmpty());
    EXPECT_EQ(rowTitles(list), QStringList{"4242"});
    EXPECT_EQ(editRow(list, 0, std::nullopt), "4242");
}

// A competitor's own saves (an address typed into its row, the store's answer about
// it) that the store file refuses are told once each, and the competitor is back as
// the store holds it.
TEST_F(CompetitorLookupTest, ACompetitorsSavesThatTheStoreRefusesAreTold) {
    auto game = product();
    auto rival = tvk_insertIntoContext<TVKCompetitiveProduct>(context);
    rival->setProduct(game);
    rival->setAppleIdentifier(QStringLiteral("555"));
    rival->setName(QStringLiteral("Rival"));
    rival->setIconData(testing_support::pngBytes(57, 57, QColor(20, 20, 200)));
    tvk_obtainPermanentIdsForObjects(context, {rival});
    screens::saveToStore(context, {});
    ASSERT_TRUE(module_test::waitFor([&] { return !context->hasChanges(); }));
    const auto competitor = [&] { return game->competitiveProducts().value(0); };
    services.alerts->answerNextWith(0);
    const auto refusals = [&] { return module_test::refusalsOf(*services.alerts); };
    module_test::refuse(
        document->storePath(),
        "CREATE TRIGGER refuse BEFORE UPDATE ON TVKCompetitiveProduct BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");

    TVKConfigureProductController controller(services.alerts);
    controller.setProduct(game);
    controller.setCompetitorLookup(remotes->competitorLookup());
    QListWidget* list = shownCompetitorList(controller);
    QWidget* view = controller.view();
    ASSERT_TRUE(list);
    EXPECT_EQ(editRow(list, 0, QStringLiteral("https://apps.example.com/us/app/other/id777")), "555");
    ASSERT_TRUE(module_test::waitFor([&] { return refusals() == 1; }));
    EXPECT_EQ(competitor()->appleIdentifier(), "555");
    EXPECT_EQ(competitor()->name(), "Rival");
    EXPECT_TRUE(module_test::waitFor([&] { return rowTitles(list) == QStringList{"Rival"}; }));

    // The store's answer about the competitor, asked for with the update button.
    publicStore.setLookup(QStringLiteral("US"), QStringLiteral("555"), {{"trackName", "Renamed Rival"}});
    QPushButton* update = nullptr;
    for (auto* button : view->findChildren<QPushButton*>())
        if (button->accessibleName() == "Update Competitor") update = button;
    ASSERT_TRUE(update);
    list->setCurrentRow(0);
    update->click();
    ASSERT_TRUE(module_test::waitFor([&] { return refusals() == 2; }));
    QTest::qWait(100);
    EXPECT_EQ(refusals(), 2);
    EXPECT_EQ(competitor()->name(), "Rival");
    EXPECT_FALSE(context->hasChanges());
    module_test::refuse(document->storePath(), "DROP TRIGGER refuse;");
}

TEST_F(ConfigureProductTest, ClosingAfterTwoVisibilityChangesAnnouncesOnce) {
    auto game = product();
    int notices = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(TVKProductListModel::kVisibilityChangedNotification,
                                                                           [&](const platform::Notification&) { ++notices; });
    TVKConfigureProductController controller;
    controller.setProduct(game);
    controller.setProductHidden(true);
    controller.setProductHidden(false);
    controller.popoverDidClose();
    controller.popoverDidClose();
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(game->hidden());
}

}  // namespace
