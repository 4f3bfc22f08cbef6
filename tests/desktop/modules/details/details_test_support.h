/*
 * Writes accounts, products, collections and ratings into the store and then opens the Details
 * module on the window's context. Permanent ids, not objects, pass between the steps: a store
 * block returns them, and later blocks or the window's context look the objects up again. The
 * shared accountId ties the steps together, so it must be set, by makeAccount or by a derived
 * fixture, before makeModule or addCollection runs. The remaining helpers read back what a person
 * would see, or move a split's divider by mouse.
 */
#pragma once
// A Details module over a real document: an account with products made in the
// store, the module on the window's context, its view shown offscreen.

#include "../module_test_support.h"

#include "desktop/modules/details/details_module.h"
#include "desktop/modules/details/product_list_controller.h"

#include "common/model/product_group.h"
#include "common/model/tvk_collection.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_ratings_breakdown.h"
#include "common/model/tvk_review.h"

#include <QListWidget>
#include <QMouseEvent>
#include <QSplitter>

#include <array>
#include <optional>

namespace details_test {

using module_test::ObjectId;

// Drags a split's first divider by mouse to `to`, in the split's coordinates.
inline void dragDivider(QSplitter* split, const QPoint& to) {
    // QSplitter keeps handle 0 hidden, so the divider between the first two panes is handle 1.
    QSplitterHandle* handle = split->handle(1);
    // The drag grabs the handle at its centre, and the splitter keeps that offset while moving.
    // The centre therefore lands on `to`, as far as the panes' size limits allow.
    const QPoint start = handle->rect().center();
    const QPoint global = split->mapToGlobal(to);
    const QPoint local = handle->mapFromGlobal(global);
    QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    // A move names no changed button but must report the left one as still held, since
    // QSplitterHandle ignores moves without it. The release below is the reverse: left is the
    // changed button and none is held.
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
    QApplication::processEvents();
}

class DetailsTest : public module_test::ModuleTest {
protected:
    // An account with products of the given names (iPhone apps); ids in order.
    QList<ObjectId> makeAccount(const QStringList& names) {
        QList<ObjectId> ids;
        accountId = inStore([&](const ManagedObjectContextPtr& c) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
            account->setName(QStringLiteral("Studio"));
            for (const QString& name : names) {
                auto product = addProduct(c, account, name);
                // The counter belongs to the fixture and goes on across calls, so two accounts in
                // one test never share an identifier: the first product gets 400000001, the next
                // 400000002.
                product->setAppleIdentifier(QString::number(400000000 + nextIdentifier++));
                ids.append(permanentId(c, product));
            }
            return permanentId(c, account);
        });
        return ids;
    }
    std::unique_ptr<TVKDetailsModule> makeModule() {
        // Runs the events still queued after the store writes before the account is looked up in
        // the window's context.
        QApplication::processEvents();
        ModuleContext moduleContext;
        moduleContext.services = &services;
        moduleContext.context = context;
        moduleContext.account = inWindow<TVKConnectAccount>(accountId);
        auto module = std::make_unique<TVKDetailsModule>(moduleContext);
        // The answer is queued before view() is called, so an alert raised while the view is built
        // or shown finds it ready.
        services.alerts->answerNextWith(0);
        QWidget* view = module->view();
        // A fixed size, set before showing, keeps the layout the same from run to run.
        view->resize(1100, 700);
        view->show();
        QApplication::processEvents();
        return module;
    }
    // A stored collection of the account holding the products.
    void addCollection(const QString& name, const QList<ObjectId>& products) {
        // The account and the products are looked up by id in this block's own context; accountId
        // must already be set.
        inStoreDo([&](const ManagedObjectContextPtr& c) {
            auto collection = tvk_insertIntoContext<TVKCollection>(c);
            collection->setName(name);
            collection->setConnectAccount(std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(c, accountId)));
            for (const ObjectId& id : products)
                collection->addProductsObject(std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, id)));
        });
    }
    // An in-app purchase "Coins" of a stored product.
    void addCoinsTo(const ObjectId& productId) {
        inStoreDo([&](const ManagedObjectContextPtr& c) {
            auto product = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, productId));
            auto coins = addProduct(c, product->connectAccount(), "Coins", TVKProduct::kTypeInAppPurchase);
            // Fixed and outside the numbers makeAccount hands out, so it does not clash with an
            // app's identifier.
            coins->setAppleIdentifier("500000001");
            coins->setParent(product);
        });
    }
    static QStringList rowNames(TVKProductListController* list) {
        QStringList names;
        for (int i = 0; i < list->listView()->count(); ++i) names.append(list->listView()->item(i)->text());
        return names;
    }
    template <class T>
    std::shared_ptr<T> object(const ObjectId& id) {
        return inWindow<T>(id);
    }

    // For example {0, std::nullopt, {1, 0, 0, 2, 7}} stands for all versions, no country, one
    // rating of one star, two of four stars and seven of five.
    struct StoredBreakdown {
        qint64 type;  // 0 all versions, 1 the current one
        std::optional<qint64> country;
        std::array<qint64, 5> counts;  // one star first
    };
    // What the review download keeps beside a product's reviews: the store's
    // breakdowns and the product's average.
    void storeRatings(const ObjectId& productId, double stars, const QList<StoredBreakdown>& breakdowns) {
        inStoreDo([&](const ManagedObjectContextPtr& c) {
            auto product = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, productId));
            // The average is stored as given and not worked out from the counts, so a test that
            // shows both has to pass figures that agree.
            product->setStarRating(stars);
            for (const StoredBreakdown& each : breakdowns) {
                auto breakdown = tvk_insertIntoContext<TVKRatingsBreakdown>(c);
                breakdown->setProduct(product);
                breakdown->setRatingsType(each.type);
                breakdown->setCountryIdentifier(each.country);
                breakdown->setOneStarRatings(each.counts[0]);
                breakdown->setTwoStarRatings(each.counts[1]);
                breakdown->setThreeStarRatings(each.counts[2]);
                breakdown->setFourStarRatings(each.counts[3]);
                breakdown->setFiveStarRatings(each.counts[4]);
                // Called once the five counts are in place, so that it works on the full set.
                breakdown->recalculate();
            }
        });
        // Lets queued change events run before the test looks at the window.
        QApplication::processEvents();
    }

    // What the alerts told the person, in order.
    QStringList alertMessages() const {
        QStringList messages;
        for (const Alert& alert : services.alerts->recorded()) messages.append(alert.message);
        return messages;
    }

    ObjectId accountId;
    int nextIdentifier = 1;
};

}  // namespace details_test
