// What a person reaches with the mouse in the Details module: a double click on the
// header's icon opens the selected product's store page (none for an identifier the
// store could not know), and each entry of a list's context menu does what it says.
#include "details_test_support.h"

#include "desktop/kit/small_interactive_views.h"
#include "desktop/modules/details/configure_product_popover.h"

#include "common/services/remote/remote_services.h"

#include <QDesktopServices>
#include <QMenu>

namespace {

using namespace details_test;

// Takes the pages the application asks the desktop to open, in place of the browser.
class OpenedStorePages : public QObject {
    Q_OBJECT
public:
    OpenedStorePages() {
        for (const char* scheme : {"https", "http"}) QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~OpenedStorePages() override {
        for (const char* scheme : {"https", "http"}) QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> pages;
public slots:
    void open(const QUrl& url) { pages.append(url); }
};

class DetailsByMouse : public DetailsTest {
protected:
    void SetUp() override {
        DetailsTest::SetUp();
        RemoteConfig config = RemoteConfig::builtIn();
        config.storeWebHost = QStringLiteral("apps.example.com");
        services.remotes = std::make_shared<const RemoteServices>(config);
    }
    // Triggers the entry at the end of the path of titles (submenus first); false
    // when the menu has no such entry.
    static bool choose(QMenu* menu, const QStringList& path) {
        for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
            if (action->text() != path.first()) continue;
            if (path.size() > 1) return choose(action->menu(), path.mid(1));
            action->trigger();
            return true;
        }
        return false;
    }
    static int rowOf(TVKProductListController* list, const QString& name) { return int(rowNames(list).indexOf(name)); }
};

TEST_F(DetailsByMouse, ADoubleClickOnTheHeaderIconOpensTheSelectedProductsStorePage) {
    const auto ids = makeAccount({"One", "Two"});
    auto module = makeModule();
    OpenedStorePages opened;
    auto* icon = module->view()->findChild<KXClickableImageView*>();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->accessibleName(), "Product Icon");

    QTest::mouseDClick(icon, Qt::LeftButton);  // All Products: no store page
    module->currentList()->selectRowsByUser({rowOf(module->currentList(), "Two")});
    QTest::mouseClick(icon, Qt::LeftButton);  // one click opens nothing
    EXPECT_TRUE(opened.pages.isEmpty());

    QTest::mouseDClick(icon, Qt::LeftButton);
    ASSERT_EQ(opened.pages.size(), 1);
    EXPECT_EQ(opened.pages[0], object<TVKProduct>(ids[1])->storeURL(QStringLiteral("apps.example.com")));
    EXPECT_TRUE(opened.pages[0].toString().contains(object<TVKProduct>(ids[1])->appleIdentifier()));
}

// An identifier the store could not know (a million digits, digits and letters) is
// never built into an address: neither the header's icon nor the list's entry hands
// the desktop a page to open, and no alert is shown.
TEST_F(DetailsByMouse, AProductWhoseIdentifierTheStoreCannotKnowOpensNoStorePage) {
    const auto ids = makeAccount({"Long", "Lettered", "Plain"});
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        const auto product = [&](const ObjectId& id) {
            return std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, id));
        };
        product(ids[0])->setAppleIdentifier(QString(1'000'000, u'7'));
        product(ids[1])->setAppleIdentifier(QStringLiteral("4000x0001"));
    });
    auto module = makeModule();
    OpenedStorePages opened;
    auto* icon = module->view()->findChild<KXClickableImageView*>();
    ASSERT_TRUE(icon);
    TVKProductListController* list = module->currentList();
    for (const QString name : {"Long", "Lettered", "Plain"}) {
        SCOPED_TRACE(name.toStdString());
        list->selectRowsByUser({rowOf(list, name)});
        QTest::mouseDClick(icon, Qt::LeftButton);
        std::unique_ptr<QMenu> menu(list->contextMenuForRow(rowOf(list, name)));
        ASSERT_TRUE(choose(menu.get(), {"Open in iTunes"}));
    }
    QApplication::processEvents();
    // Only the product with a plain identifier, once by the icon and once by the menu.
    const QUrl plain = object<TVKProduct>(ids[2])->storeURL(QStringLiteral("apps.example.com"));
    EXPECT_EQ(opened.pages, QList<QUrl>({plain, plain}));
    EXPECT_TRUE(alertMessages().isEmpty()) << alertMessages().join('|').toStdString();
}

TEST_F(DetailsByMouse, EachEntryOfAListsMenuDoesWhatItSays) {
    const auto ids = makeAccount({"One", "Two"});
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto collection = tvk_insertIntoContext<TVKCollection>(c);
        collection->setName("Games");
        collection->setConnectAccount(std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(c, accountId)));
    });
    auto module = makeModule();
    OpenedStorePages opened;
    TVKProductListController* list = module->currentList();
    const auto one = object<TVKProduct>(ids[0]);
    const auto two = object<TVKProduct>(ids[1]);
    const auto collectionNamed = [&](const QString& name) {
        std::shared_ptr<TVKCollection> found;
        for (const auto& collection : object<TVKConnectAccount>(accountId)->collections())
            if (collection->name() == name) found = collection;
        return found;
    };
    list->finishRename(rowOf(list, "One"), "Uno");

    struct Case {
        const char* name;
        QString row;  // of the product list; empty: the collection list's first row
        QStringList path;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"configure",
         "Two",
         {"Configure Product..."},
         [&] { return list->configureProductController() && list->configureProductController()->product() == two; }},
        {"reset the display name",
         "Uno",
         {"Reset Display Name"},
         [&] { return one->displayName().isNull() && rowNames(list).contains("One"); }},
        {"open the store page",
         "One",
         {"Open in iTunes"},
         [&] { return opened.pages == QList<QUrl>{one->storeURL(QStringLiteral("apps.example.com"))}; }},
        {"add to a collection",
         "One",
         {"Add to Collection", "Games"},
         [&] { return collectionNamed("Games") && collectionNamed("Games")->products().contains(one); }},
        {"a collection of the product",
         "Two",
         {"Create Collection with Product"},
         [&] { return collectionNamed("Untitled") && collectionNamed("Untitled")->products() == QList{two}; }},
        {"hide", "Two", {"Hide Product"}, [&] { return two->hidden() && !rowNames(list).contains("Two"); }},
        {"show hidden products",
         "One",
         {"Show Hidden Products"},
         [&] { return defaults->boolForKey(TVKProductListModel::kShowHiddenAppsKey) && rowNames(list).contains("Two"); }},
        {"show the hidden product", "Two", {"Show Product"}, [&] { return !two->hidden(); }},
        {"rename", "Two", {"Rename"}, [&] { return list->editingRow() == rowOf(list, "Two"); }},
        {"remove a collection",
         "",
         {"Remove Collection"},
         [&] {
             return rowNames(module->collectionList()) == QStringList({"Untitled", "Add new collection"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVKProductListController* on = c.row.isEmpty() ? module->collectionList() : list;
        std::unique_ptr<QMenu> menu(on->contextMenuForRow(c.row.isEmpty() ? 0 : rowOf(list, c.row)));
        ASSERT_TRUE(choose(menu.get(), c.path));
        EXPECT_TRUE(module_test::waitFor(c.done, 10000));
    }
    // The show-hidden entry carries its check mark.
    std::unique_ptr<QMenu> menu(list->contextMenuForRow(rowOf(list, "One")));
    QAction* showHidden = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "Show Hidden Products") showHidden = action;
    ASSERT_TRUE(showHidden);
    EXPECT_TRUE(showHidden->isCheckable() && showHidden->isChecked());
    EXPECT_TRUE(alertMessages().isEmpty()) << alertMessages().join('|').toStdString();
}

}  // namespace

#include "details_header_and_menus_test.moc"
