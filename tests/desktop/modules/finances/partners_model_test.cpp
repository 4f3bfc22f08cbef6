// The Partners tab without a window: the lines the query answers, and the model's
// selection and changes over the window's context.
#include "desktop/modules/finances/partners_model.h"

#include "common/money/currency_converter.h"
#include "desktop/modules/finances/partner_shares.h"
#include "desktop/modules/module_test_support.h"
#include "support/manual_clock.h"

#include <QTimeZone>

using namespace module_test;

namespace {

// Exercises the Partners tab's model over two accounts whose objects are made in the store and
// then read through the window's context. A model loads once it is shown and has an account; from
// then on selections go to the defaults under keys that carry the account's uuid, and a later
// model restores them from there. Changes made through the model move the selection at once, while
// the store receives them a little later, so checks on the store wait. A manual clock fixes today,
// which decides where new splits start.
platform::Date pacificDay(int y, int mo, int d) {
    const QDateTime t(QDate(y, mo, d), QTime(10, 0), QTimeZone("America/Los_Angeles"));
    return platform::Date::fromUnixMilliseconds(double(t.toMSecsSinceEpoch()));
}

class PartnersModelTest : public ModuleTest {
protected:
    // Ids only, since the objects belong to the context that made them; inWindow turns an id into
    // the window's own object.
    struct World {
        ObjectId main, other, zeta, acme, bolt, appShare, coinsShare, boltShare, otherPartner;
    };
    // Main: Zeta (no shares), Acme (the app Alpha, and the coins of Gamma, an app it
    // does not share) and Bolt (Alpha, with 4 of 10 EUR paid). Other: one partner.
    World makeWorld() {
        return inStore([&](const ManagedObjectContextPtr& c) {
            World w;
            // The uuids are fixed because the tests build the defaults keys of the remembered rows
            // from them.
            auto account = [&](const char* uuid) {
                auto a = tvk_insertIntoContext<TVKConnectAccount>(c);
                a->setUuid(QString::fromLatin1(uuid));
                return a;
            };
            auto main = account("11111111-0000-4000-8000-000000000001");
            auto other = account("11111111-0000-4000-8000-000000000002");
            auto partner = [&](const std::shared_ptr<TVKConnectAccount>& a, const char* name) {
                auto p = tvk_insertIntoContext<TVKPartner>(c);
                p->setName(QString::fromUtf8(name));
                p->setConnectAccount(a);
                return p;
            };
            auto zeta = partner(main, "Zeta");
            auto acme = partner(main, "Acme");
            acme->setContactName(QStringLiteral("Ann Lee"));
            acme->setPhoneNumber(QStringLiteral("+1 555 0100"));
            auto bolt = partner(main, "Bolt");
            auto alpha = addProduct(c, main, QStringLiteral("Alpha"));
            auto gamma = addProduct(c, main, QStringLiteral("Gamma"));
            auto coins = addProduct(c, main, QStringLiteral("Gamma Coins"), TVKProduct::kTypeInAppPurchase);
            // Acme shares the coins but not Gamma, which is what calls for a heading above them.
            coins->setParent(gamma);
            // Must come before the addShare calls, which derive each split's start from the first
            // sale. The splits thus begin in January 2014, ahead of the payment earned that
            // February.
            for (const auto& p : {alpha, gamma, coins}) p->setFirstSaleDate(pacificDay(2014, 1, 2));
            const platform::Date now = platform::Clock::current().now();
            auto appShare = partner_shares::addShare(acme, alpha, now, c);
            auto coinsShare = partner_shares::addShare(acme, coins, now, c);
            auto boltShare = partner_shares::addShare(bolt, alpha, now, c);
            auto payment = tvk_insertIntoContext<TVKPayment>(c);
            payment->setConnectAccount(main);
            payment->setCurrencyCode(QStringLiteral("USD"));
            payment->setAmount(dec("10"));
            payment->setEarnedDate(pacificDay(2014, 2, 15));
            // Ties Bolt's share to the payment with 4 paid out. This record is what makes deleting
            // Bolt a matter of payments, and the other partners have none.
            auto record = tvk_insertIntoContext<TVKPartnerPayment>(c);
            record->setShare(boltShare);
            record->setPayment(payment);
            record->setPaid(true);
            record->setAmountPaid(dec("4"));
            w.main = permanentId(c, main);
            w.other = permanentId(c, other);
            w.zeta = permanentId(c, zeta);
            w.acme = permanentId(c, acme);
            w.bolt = permanentId(c, bolt);
            w.appShare = permanentId(c, appShare);
            w.coinsShare = permanentId(c, coinsShare);
            w.boltShare = permanentId(c, boltShare);
            w.otherPartner = permanentId(c, partner(other, "Orbit"));
            for (const auto& s : {appShare, coinsShare, boltShare})
                for (const auto& split : s->splits()) permanentId(c, split);
            return w;
        });
    }
    // Shown is set before the account, so that with false the model has an account but must not
    // load. A second model over the same defaults stands for a restart.
    std::unique_ptr<TVKPartnersModel> makeModel(const ObjectId& account, bool shown = true) {
        auto model = std::make_unique<TVKPartnersModel>(context, *defaults, services.alerts);
        model->setShown(shown);
        model->setConnectAccount(inWindow<TVKConnectAccount>(account));
        return model;
    }
    ManualClock clock{pacificDay(2015, 7, 20)};
    // Declared after the clock it refers to: members are destroyed in reverse order, so the scope
    // ends while the clock still exists.
    platform::Clock::Scope clockScope{clock};
};

// Partners come sorted by name although Zeta is made first. Gamma, which Acme does not share,
// appears as a heading without a percentage, and its coins are indented below it.
TEST_F(PartnersModelTest, TheLinesListPartnersByNameWithTheirSharesSumsAndAHeadingForAnUnsharedApp) {
    const World w = makeWorld();
    auto model = makeModel(w.main);
    // A flat copy of a line, with amounts as text, so that each partner can be compared in one
    // step.
    struct Shown {
        QString name, contact, owed, paid;
        QStringList shares;  // name|split, a heading with "(heading)"
    };
    QList<Shown> shown;
    for (const partners::PartnerLine& line : model->lines()) {
        QStringList shares;
        for (const partners::ShareLine& share : line.shares)
            shares << (share.isHeading()
                           ? share.name + QStringLiteral("|(heading)")
                           : (share.indented ? QStringLiteral("  ") : QString()) + share.name + QLatin1Char('|') + share.split);
        shown << Shown{line.name, line.contact, model->converter().currencyStringFromNumber(line.sums.owed),
                       model->converter().currencyStringFromNumber(line.sums.paid), shares};
    }
    // Stops the test here if a line is missing, as the checks below index the list.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].name, "Acme");
    EXPECT_EQ(shown[0].contact, "Ann Lee, +1 555 0100");
    EXPECT_EQ(shown[0].shares, (QStringList{"Alpha|50%", "Gamma|(heading)", "  Gamma Coins|50%"}));
    EXPECT_EQ(shown[1].name, "Bolt");
    EXPECT_EQ(shown[1].contact, "");
    EXPECT_EQ(shown[1].shares, (QStringList{"Alpha|50%"}));
    // The expected text goes through the same converter, so the check does not depend on how the
    // currency is written.
    EXPECT_EQ(shown[1].paid, model->converter().currencyStringFromNumber(dec("4")));
    EXPECT_EQ(shown[2].name, "Zeta");
    EXPECT_TRUE(shown[2].shares.isEmpty());
    // A share leads to the partner whose line holds it. An id found in no line, like that of the
    // other account's partner, gives a null id.
    EXPECT_EQ(partners::partnerOfItem(model->lines(), w.coinsShare), w.acme);
    EXPECT_TRUE(partners::partnerOfItem(model->lines(), w.otherPartner).isNull());
}

// Each account comes back to its own remembered row; a remembered share that is no
// longer its partner's falls back to the partner; nothing loads before the tab shows.
TEST_F(PartnersModelTest, EachAccountRestoresItsOwnRememberedRowOnItsFirstShownLoad) {
    const World w = makeWorld();
    {
        // This model is gone at the end of the block, so what the next one restores can only come
        // from the defaults.
        auto model = makeModel(w.main);
        model->select(w.coinsShare, w.acme);
        // Selecting in the other account writes under that account's keys and must leave the main
        // account's row alone.
        model->setConnectAccount(inWindow<TVKConnectAccount>(w.other));
        model->select(w.otherPartner, w.otherPartner);
    }
    auto model = makeModel(w.main, false);
    // Not shown yet: the account is set, but there are no lines and the remembered row is not
    // taken up.
    EXPECT_TRUE(model->lines().isEmpty());
    EXPECT_FALSE(model->hasSelection());
    // Showing the tab brings the first load, and the remembered row is restored with it.
    model->setShown(true);
    EXPECT_EQ(model->selectedItem(), w.coinsShare);
    EXPECT_EQ(model->selectedPartner()->objectId(), w.acme);
    EXPECT_EQ(model->revenueTitle(), "owed partner");
    model->setConnectAccount(inWindow<TVKConnectAccount>(w.other));
    EXPECT_EQ(model->selectedItem(), w.otherPartner);
    EXPECT_EQ(model->lines().size(), 1);

    // The remembered share names another partner: the remembered partner alone.
    defaults->setValue(TVKPartnersModel::kSelectedPartnerKey.arg("11111111-0000-4000-8000-000000000001"),
                       w.bolt.uriRepresentation());
    // The share key still names Acme's coins while the partner key now names Bolt. The two do not
    // belong together, so the share is dropped and Bolt alone is selected.
    auto again = makeModel(w.main);
    EXPECT_EQ(again->selectedItem(), w.bolt);

    // A heading belongs to its partner, is not remembered as a share, and is not kept
    // across a reload (it has no object of its own).
    again->select(ObjectId(), w.acme);
    EXPECT_TRUE(again->headingSelected());
    EXPECT_EQ(again->selectedPartner()->objectId(), w.acme);
    EXPECT_FALSE(again->selectedShare());
    EXPECT_TRUE(
        defaults->stringForKey(TVKPartnersModel::kSelectedShareKey.arg("11111111-0000-4000-8000-000000000001")).isEmpty());
    again->reloadData();
    EXPECT_FALSE(again->hasSelection());
    // With nothing selected the amount is empty text, not a zero.
    EXPECT_EQ(again->revenueString(), "");
}

// The changes select what they made or what is left, remember it, and reach the
// store; a burst of context changes loads once.
TEST_F(PartnersModelTest, ChangesSelectWhatTheyMadeOrWhatIsLeftAndAreSaved) {
    const World w = makeWorld();
    auto model = makeModel(w.main);
    const QString partnerKey = TVKPartnersModel::kSelectedPartnerKey.arg("11111111-0000-4000-8000-000000000001");
    const QString shareKey = TVKPartnersModel::kSelectedShareKey.arg("11111111-0000-4000-8000-000000000001");

    // Adds the partner, selects it and remembers it in one call; the new line makes four with the
    // three from makeWorld.
    model->addPartner();
    const auto added = model->selectedPartner();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name(), "A Partner");
    EXPECT_EQ(defaults->stringForKey(partnerKey), added->objectId().uriRepresentation());
    EXPECT_EQ(model->lines().size(), 4);

    model->select(w.zeta, w.zeta);
    // Zeta shares nothing yet, so Alpha, Gamma and Gamma Coins are all on offer.
    ASSERT_EQ(model->candidateProducts().size(), 3);
    // Alpha, which Acme and Bolt share already. Sharing is counted for each partner, so Zeta can
    // still have it.
    model->addSharesForProducts({inWindow<TVKPartnerShare>(w.appShare)->product()});
    const auto made = model->selectedShare();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->partner()->objectId(), w.zeta);
    EXPECT_EQ(defaults->stringForKey(shareKey), made->objectId().uriRepresentation());
    // A product shared already gets no second share.
    const int shares = int(inWindow<TVKPartner>(w.zeta)->shares().size());
    model->addSharesForProducts({made->product()});
    EXPECT_EQ(inWindow<TVKPartner>(w.zeta)->shares().size(), shares);

    // The selection falls back to the share's partner, and the share key is emptied so that a
    // restart does not look for a share that is gone.
    model->removePartnerShare(made);
    EXPECT_EQ(model->selectedItem(), w.zeta);
    EXPECT_TRUE(defaults->stringForKey(shareKey).isEmpty());

    model->select(w.bolt, w.bolt);
    // The model only answers whether payments would go too. deletePartner below does not ask, so
    // the question to the user has to be put before it is called.
    EXPECT_TRUE(model->deletingSelectedPartnerTakesPayments());
    model->deletePartner(model->selectedPartner());
    EXPECT_FALSE(model->hasSelection());
    EXPECT_TRUE(defaults->stringForKey(partnerKey).isEmpty());
    // The deletion reaches the store after the call, so the count is polled. A count that fails
    // gives -1 and just keeps the wait going.
    ASSERT_TRUE(waitFor([&] {
        return inStore([&](const ManagedObjectContextPtr& c) {
                   return tvk_countInContext(QStringLiteral("TVKPartner"), c).value_or(-1);
               }) == 4;  // Zeta, Acme, A Partner and the other account's
    }));

    // Three edits in a row reload once, on the next turn (after the saves above settled).
    QTest::qWait(100);
    // Taken before the select below, so the single reload expected at the end also shows that
    // selecting a row does not load.
    const int reloads = model->reloadCount();
    model->select(w.acme, w.acme);
    for (const char* phone : {"1", "12", "123"}) inWindow<TVKPartner>(w.acme)->setPhoneNumber(QString::fromLatin1(phone));
    // Hands out the three edits as pending changes first; the reload they ask for then runs when
    // the events are processed. In the other order it could still be waiting when it is counted.
    context->processPendingChanges();
    QApplication::processEvents();
    EXPECT_EQ(model->reloadCount(), reloads + 1);
    ASSERT_EQ(model->lines()[1].name, "Acme");  // after "A Partner"
    // The one reload ran after the last edit, so it shows "123" and neither of the earlier values.
    EXPECT_EQ(model->lines()[1].contact, "Ann Lee, 123");
}

}  // namespace
