// The Details module on the data folder's first account. Everything it changes (a
// collection, read flags, a translation) happens in a context two levels below the
// document's root, so nothing reaches the file.
#include "tools/screen_gallery/gallery_details.h"

#include "tools/gallery_common/gallery_writer.h"
#include "tools/screen_gallery/gallery_fixture.h"

#include "desktop/app/tarvek_document.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/modules/details/configure_product_popover.h"
#include "desktop/modules/details/details_module.h"
#include "desktop/modules/details/product_list_controller.h"
#include "desktop/modules/details/reviews_tab.h"

#include "common/model/managed_object_extensions.h"
#include "common/model/product_group.h"
#include "common/model/tvk_collection.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_review.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QSplitter>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenu>
#include <QThread>

namespace {

// Runs the event loop for at least ms milliseconds instead of blocking, so queued layout, paint
// and timer events are handled before a picture is taken. It can return later than asked when a
// handler is still running at the deadline.
void settle(int ms = 120) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        // With a time limit processEvents comes back once nothing is pending or 10 ms have passed,
        // so a steady stream of events can't keep the loop from checking its deadline. The short
        // sleep after it keeps the wait from using a whole core.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Long enough for the lists' 0.3 s slide to end before the picture is taken.
QImage grab(QWidget* widget, int settleMs = 400) {
    settle(settleMs);
    return widget->grab().toImage();
}

// Renders the menu without popping it up, as exec() would wait for a choice that nobody makes
// here. A menu that was never shown has no fitted size yet, hence adjustSize() before the picture.
QImage grabMenu(QMenu* menu) {
    menu->adjustSize();
    menu->ensurePolished();
    return grab(menu);
}

// Generated data folders hold neither reviews nor in-app purchases: the shots add a few
// to the unsaved context, with the store's ratings the review download keeps beside them.
void addSampleData(const ManagedObjectContextPtr& context, const std::shared_ptr<TVKConnectAccount>& account) {
    // Ends up as the product with the lowest name among those that aren't in-app purchases.
    // Choosing by name instead of position gives the same product in whatever order the account
    // returns them.
    std::shared_ptr<TVKProduct> first;
    bool hasPurchases = false, hasReviews = false;
    for (const auto& product : account->products()) {
        if (product->isInAppPurchase()) hasPurchases = true;
        else if (!first || product->name() < first->name()) first = product;
        if (!product->reviews().isEmpty()) hasReviews = true;
    }
    // Purchases need a parent and reviews need a product, so an account without a regular product
    // gets no samples.
    if (!first) return;
    // Purchases and reviews are topped up independently: an account that has one kind already
    // still gets the other.
    if (!hasPurchases)
        for (const char* name : {"Gold Coins", "Remove Ads"}) {
            auto purchase = tvk_insertIntoContext<TVKProduct>(context);
            purchase->setName(QString::fromLatin1(name));
            purchase->setProductTypeIdentifier(TVKProduct::kTypeInAppPurchase);
            purchase->setConnectAccount(account);
            purchase->setParent(first);
        }
    // One review on any product is enough to keep the samples out, and the store ratings at the
    // end are skipped with them.
    if (hasReviews) return;
    // Later shots depend on these texts: the search looks for "update", which two of them contain,
    // and the translation looks for the title "Muito bom". Versions 1.9 and 1.10 are both present
    // because they sort differently as text and as numbers. Reviewer names go through fromLatin1
    // and so must stay within Latin-1.
    const struct {
        const char* version;
        int stars;
        const char* title;
        const char* text;
        const char* reviewer;
    } samples[] = {
        {"2.1", 5, "Exactly what I needed", "Clear charts and the daily numbers arrive before my coffee.", "morningdev"},
        {"2.1", 4, "Great, one wish", "Would love a dark theme, otherwise it does everything.", "pixelpusher"},
        {"2.0", 2, "Crashes on start", "Since the update it closes right away on my old tablet.", "tabletfan"},
        {"2.0", 5, "Muito bom", "Funciona muito bem, recomendo para todos os desenvolvedores.", "lucas_rj"},
        {"1.9", 3, "Good but slow", "Takes a while to load a year of data.", "patient_user"},
        {"1.10", 1, "Lost my settings", "After the update every setting was gone.", "annoyed"},
    };
    // The samples are dated backwards from now in steps of three days, so the first in the table
    // is the newest and the sixth is 15 days old.
    double when = platform::Date::now().referenceSeconds();
    for (const auto& sample : samples) {
        auto review = tvk_insertIntoContext<TVKReview>(context);
        review->setProduct(first);
        review->setVersion(QString::fromLatin1(sample.version));
        review->setStarRating(sample.stars);
        review->setTitle(QString::fromUtf8(sample.title));
        review->setText(QString::fromUtf8(sample.text));
        review->setReviewer(QString::fromLatin1(sample.reviewer));
        review->setRead(false);
        review->setDate(platform::Date::fromReferenceSeconds(when));
        when -= 3 * 86400;
    }
    gallery_fixture::addStoreRatings(context, first);
}

}  // namespace

// Neither identifier is looked at, and done runs before the lookup returns. Whoever starts the
// lookup must therefore be ready for the result inside its own call, and no event loop is needed
// to receive it.
TVKCompetitiveProduct::ProductInfoLookup galleryCompetitorLookup() {
    return [](const QString&, const QString&, std::function<void(std::optional<TVKCompetitiveProductInfo>)> done) {
        QImage icon(100, 100, QImage::Format_ARGB32_Premultiplied);
        // A new QImage of this kind has undefined pixels. Without the fill, the corners outside
        // the rounded square would show whatever was in memory.
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, 0, 100);
        fill.setColorAt(0, QColor(236, 92, 62));
        fill.setColorAt(1, QColor(168, 36, 40));
        painter.setBrush(fill);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, 100, 100), 18, 18);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(60);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, 100, 100), Qt::AlignCenter, QStringLiteral("R"));
        // The painter is still in scope below, so it is ended by hand: the image must be finished
        // and free of its painter before it is encoded.
        painter.end();
        TVKCompetitiveProductInfo info;
        info.name = QStringLiteral("Rival Racer");
        // The buffer writes into info.iconData itself, so the PNG bytes are in place as soon as
        // save() returns.
        QBuffer buffer(&info.iconData);
        buffer.open(QIODevice::WriteOnly);
        icon.save(&buffer, "PNG");
        done(info);
    };
}

// Carries one module through all the shots, so each block starts from the selection, tab and pane
// sizes the one before it left. A block that moves a divider puts it back, and a block whose rows
// are absent is skipped. Moving a block means checking what the next one expects.
void addDetailsShots(gallery_common::GalleryWriter& writer, TarvekDocument& document,
                     const platform::store::ObjectId& accountId) {
    const ManagedObjectContextPtr context =
        tvk_mainThreadChildContext(tvk_mainThreadChildContext(document.mainQueueManagedObjectContext()));
    // The account is fetched through the nested context, so the samples and the module's edits are
    // made on that context's objects. An id that yields no account ends the function before the
    // first picture.
    auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId));
    if (!account) return;
    // Done before the module is built, so that its lists start out with the samples present.
    addSampleData(context, account);
    ModuleContext moduleContext;
    moduleContext.services = &document.services();
    moduleContext.context = context;
    moduleContext.account = account;
    TVKDetailsModule module(moduleContext);
    QWidget* view = module.view();
    view->resize(1180, 760);
    view->show();
    module.selectTab(TVKDetailsModule::kAnalysisTab);
    writer.addImage("details", "products", "the account's products, All Products selected, the Analysis tab", grab(view));
    // The cast gives null when the view isn't a splitter, and the count is checked because exactly
    // two sizes are read and written.
    if (auto* split = qobject_cast<QSplitter*>(view); split && split->count() == 2) {
        const QList<int> sizes = split->sizes();
        // Asks for the whole width for the list and none for the right pane, and leaves it to the
        // splitter's limits how far that goes. Sizes of 400 and 775 would become a request for
        // 1175 and 0.
        split->setSizes({sizes[0] + sizes[1], 0});
        writer.addImage("details", "list_at_limit", "the list's divider pushed right as far as it goes: the right pane keeps 700",
                        grab(view));
        // The shots that follow expect the usual division of the panes.
        split->setSizes(sizes);
    }

    TVKProductListController* top = module.currentList();
    // Stays at -1 when no row offers purchases, or when there is no list at all, and the block
    // below is then skipped.
    int purchasesRow = -1;
    for (int row = 0; top && row < top->rows().size(); ++row)
        if (top->rowOffersInAppPurchases(row)) {
            purchasesRow = row;
            break;
        }
    if (purchasesRow >= 0) {
        top->selectRowsByUser({purchasesRow});
        {
            // The menu is owned here and its scope closes before the purchases open, so it is gone
            // by the time the list it was made for changes.
            std::unique_ptr<QMenu> menu(top->contextMenuForRow(purchasesRow));
            if (menu) writer.addImage("details", "menu_one_product", "context menu of one product", grabMenu(menu.get()));
        }
        top->showInAppPurchasesOfRow(purchasesRow);
        // The list is asked for again instead of using top, because opening the purchases can make
        // another list the current one.
        module.currentList()->selectRowsByUser({0});
        writer.addImage("details", "in_app_purchases", "a product's in-app purchase list", grab(view));
        module.currentList()->viewWillDisappear(2);
        module.setSelectedApps({});
    }

    // Fetched anew, as the block above may have changed which list is current.
    top = module.currentList();
    // Rows 1 and 2 are selected, so at least three rows must exist. The menu is then asked for row
    // 1, which lies inside the selection and so stands for both products.
    if (top && top->rows().size() > 2) {
        top->selectRowsByUser({1, 2});
        std::unique_ptr<QMenu> menu(top->contextMenuForRow(1));
        if (menu)
            writer.addImage("details", "menu_several_products", "context menu of two selected products", grabMenu(menu.get()));
    }

    // A collection of the first two products, opened.
    if (top && module.collectionList()) {
        // The selection normally still holds the two products from the menu shot. With fewer than
        // three rows that shot was skipped, and if nothing is selected the last row's product is
        // taken instead.
        auto products = top->selectedApps();
        if (products.isEmpty() && !top->rows().isEmpty())
            products.append(std::dynamic_pointer_cast<TVKProduct>(top->rows().last().object));
        auto collection = top->createCollection(products);
        if (collection) collection->setName(QStringLiteral("Favourites"));
        // Built after the naming, so that the list reads the collection under its final name.
        module.collectionList()->buildProductList();
        {
            std::unique_ptr<QMenu> menu(module.collectionList()->contextMenuForRow(0));
            if (menu) writer.addImage("details", "menu_collection", "context menu of a collection", grabMenu(menu.get()));
        }
        writer.addImage("details", "collection_list", "the collection list under the products", grab(view));
        module.collectionList()->selectRowsByUser({0});
        writer.addImage("details", "collection_products", "a collection's products", grab(view));
    }

    // The configuration pop-over of a product.
    module.setSelectedApps({});
    // The empty selection above may bring another list to the front, so top is read again before
    // its rows are used, here and for the reviews.
    top = module.currentList();
    if (top) {
        // Only the first regular product is shown. Rows that hold something other than a product
        // fail the cast and are passed over, as are in-app purchases.
        for (const auto& row : top->rows()) {
            auto product = std::dynamic_pointer_cast<TVKProduct>(row.object);
            if (!product || product->isInAppPurchase()) continue;
            TVKConfigureProductController controller;
            controller.setProduct(product);
            controller.setPaletteColor(TVKColorList::currentGraphColors().value(0));
            const QString address = QStringLiteral("https://apps.example.com/app/id284882215");
            QWidget* content = controller.view();
            content->show();
            controller.sizeSections(false);
            writer.addImage("details", "configure_product", "the configuration pop-over of a product", grab(content));
            // Must be set before the competitor is added, since the add is what needs the answer.
            // The lookup replies within the call, so the name and icon are there for the next
            // picture.
            controller.setCompetitorLookup(galleryCompetitorLookup());
            controller.addCompetitor(&address);
            // Sized a second time because the new competitor changes what the sections have to
            // hold.
            controller.sizeSections(false);
            writer.addImage("details", "configure_product_competitor",
                            "the pop-over after a competitor was added from a copied address: its name and icon "
                            "from the store's lookup",
                            grab(content));
            break;
        }
    }

    // The Reviews tab of the product with the most reviews.
    std::shared_ptr<TVKProduct> reviewed;
    // The strict comparison keeps the earlier row on a tie, and the first product is accepted even
    // with no reviews. With the samples, one product has six reviews and wins against products
    // with none.
    for (const auto& row : top ? top->rows() : QList<TVKProductListController::Row>()) {
        auto product = std::dynamic_pointer_cast<TVKProduct>(row.object);
        if (product && (!reviewed || product->reviews().size() > reviewed->reviews().size())) reviewed = product;
    }
    // Still null only when the list has no product row, and there is nothing to show on the
    // Reviews tab then.
    if (!reviewed) return;
    module.setSelectedApps({reviewed->objectId()});
    module.selectTab(TVKDetailsModule::kReviewsTab);
    // Another product chosen while the Reviews tab is shown: the header shows its own
    // figures, not the range the Analysis tab last drew.
    for (const auto& row : top ? top->rows() : QList<TVKProductListController::Row>()) {
        auto product = std::dynamic_pointer_cast<TVKProduct>(row.object);
        if (!product || product == reviewed) continue;
        // The tab is left alone while the selection changes, which is the case this picture is
        // about.
        module.setSelectedApps({product->objectId()});
        writer.addImage("details", "reviews_header_other_product",
                        "the Reviews tab shown, another product selected: the header's all-time figures", grab(view));
        module.selectTab(TVKDetailsModule::kAnalysisTab);
        writer.addImage("details", "analysis_after_reviews",
                        "back on the Analysis tab after the Reviews tab: its controls over the tabs", grab(view, 600));
        // Back to the reviewed product and its Reviews tab, which the remaining shots work on. One
        // other product is enough, hence the break.
        module.setSelectedApps({reviewed->objectId()});
        module.selectTab(TVKDetailsModule::kReviewsTab);
        break;
    }
    TVKReviewsTab* tab = module.reviewsTab();
    tab->selectRow(0);
    writer.addImage("details", "reviews", "the Reviews tab of one product, its first review selected", grab(view));
    QSplitter* reviewsSplit = nullptr;
    // The splitter is reached through its pane: the widget with this accessible name has it as its
    // parent. If that parent is of another kind the cast gives null, and the divider shot is left
    // out.
    for (auto* widget : tab->view()->findChildren<QWidget*>())
        if (widget->accessibleName() == "Reviews") reviewsSplit = qobject_cast<QSplitter*>(widget->parentWidget());
    if (reviewsSplit && reviewsSplit->count() == 2) {
        const QList<int> sizes = reviewsSplit->sizes();
        reviewsSplit->setSizes({sizes[0] + sizes[1], 0});
        writer.addImage("details", "reviews_split_at_limit",
                        "the list's divider pushed down as far as it goes: the review keeps 200 points", grab(view));
        reviewsSplit->setSizes(sizes);
    }
    // The row is selected again after a version is chosen, because the choice changes which
    // reviews are listed.
    if (!tab->versions().isEmpty()) {
        tab->setSelectedVersion(tab->versions().first());
        tab->selectRow(0);
        writer.addImage("details", "reviews_version", "one version chosen: its counted breakdown", grab(view));
        tab->setSelectedVersion(tab->versions().last());
        writer.addImage("details", "reviews_current_version", "the newest version chosen: the store's current-version counts",
                        grab(view));
        // Lifts the version choice, so that the search and the translation below work on the
        // reviews of all versions.
        tab->setSelectedVersion(std::nullopt);
    }
    const auto reviews = tab->arrangedReviews();
    if (!reviews.isEmpty()) {
        QString word = reviews.first()->title().section(QLatin1Char(' '), 0, 0);
        for (const auto& review : reviews)
            if (review->text().contains(QLatin1String("update"))) word = QStringLiteral("update");
        tab->setSearchText(word);
        writer.addImage("details", "reviews_search", QStringLiteral("a search for \"%1\"").arg(word), grab(view));
        tab->setSearchText(QString());
        // Read again after the search is cleared, because row must be an index into the full list
        // and not into the search's matches. Without the sample title it stays 0.
        const auto all = tab->arrangedReviews();
        int row = 0;
        for (int i = 0; i < all.size(); ++i)
            if (all[i]->title() == QLatin1String("Muito bom")) row = i;
        // value() gives a null pointer for a row outside the list, so an empty list leaves the
        // translation shot out.
        if (auto review = all.value(row)) {
            const bool sample = review->title() == QLatin1String("Muito bom");
            review->setTranslatedTitle(sample ? QStringLiteral("Very good") : QStringLiteral("Translated: ") + review->title());
            review->setTranslatedText(sample ? QStringLiteral("Works very well, I recommend it to every developer.")
                                             : QStringLiteral("In the reader's language: ") + review->text());
            review->setTranslatedLanguageCode(QStringLiteral("en"));
            review->setShouldShowTranslated(true);
            // The review was changed behind the tab's back and may be the selected one already.
            // Going to another row and back makes the tab show it afresh: for row 3 the selection
            // goes to 0 and then to 3, for row 0 it goes to 1 first.
            tab->selectRow(row == 0 ? 1 : 0);
            tab->selectRow(row);
            writer.addImage("details", "reviews_translated", "a translation shown, with its attribution", grab(view));
        }
    }
}
