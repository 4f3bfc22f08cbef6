// The Details product list as a person sees it: each row paints its own product's
// name and icon inside its own bounds, whatever the mix of one- and two-line rows,
// on the first paint, on repaints and after a restart.
#include "details_test_support.h"
#include "painted_text.h"

#include "support/test_helpers.h"

#include <QColor>

namespace {

using namespace details_test;

class ProductListRows : public DetailsTest {
protected:
    // Apps, every other one with two in-app purchases (two-line rows).
    void makeMixedAccount() {
        accountId = inStore([&](const ManagedObjectContextPtr& c) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
            account->setName(QStringLiteral("Studio"));
            const QStringList names = {"Anvil", "Beacon", "Cobalt", "Delta", "Ember", "Fjord"};
            for (int i = 0; i < names.size(); ++i) {
                auto app = addProduct(c, account, names[i]);
                app->setAppleIdentifier(QString::number(400000000 + i));
                // An icon of its own colour, so pictures tell products apart.
                app->setIconData(testing_support::pngBytes(18, 18, QColor::fromHsv(i * 50, 200, 200)));
                if (i % 2 == 0)
                    for (int p = 0; p < 2; ++p) {
                        auto purchase =
                            addProduct(c, account, names[i] + QStringLiteral(" Coins %1").arg(p), TVKProduct::kTypeInAppPurchase);
                        purchase->setAppleIdentifier(QString::number(500000000 + i * 10 + p));
                        purchase->setParent(app);
                    }
            }
            return permanentId(c, account);
        });
    }

    // Row by row: the texts painted within the row's bounds.
    static QList<QStringList> textsByRow(TVKProductListController* list) {
        QListWidget* view = list->listView();
        const painted_text::Painted painted = painted_text::paintedBy(view->viewport());
        QList<QStringList> rows;
        for (int row = 0; row < view->count(); ++row) {
            const QRect bounds = view->visualItemRect(view->item(row));
            QStringList texts;
            for (const auto& run : painted.runs)
                if (bounds.contains(QPoint(int(run.baseline.x()) + 1, int(run.baseline.y()) - 2))) texts.append(run.text);
            rows.append(texts);
        }
        return rows;
    }
    static void expectOwnRows(TVKProductListController* list) {
        const QList<QStringList> rows = textsByRow(list);
        ASSERT_EQ(rows.size(), list->rows().size());
        for (int row = 0; row < rows.size(); ++row) {
            SCOPED_TRACE(testing::Message() << "row " << row << ": " << rows[row].join(" | ").toStdString());
            const QString name = list->listView()->item(row)->text();
            ASSERT_FALSE(rows[row].isEmpty());
            EXPECT_EQ(rows[row].first(), name);
            if (list->rowOffersInAppPurchases(row)) {
                ASSERT_EQ(rows[row].size(), 2);
                EXPECT_TRUE(rows[row][1].startsWith("2 in-app purchase")) << rows[row][1].toStdString();
            } else {
                EXPECT_EQ(rows[row].size(), 1);
            }
        }
    }
};

TEST_F(ProductListRows, EachRowPaintsItsOwnProductOnlyInsideItsBounds) {
    makeMixedAccount();
    for (int start = 0; start < 2; ++start) {  // a second start restores the saved selection
        auto module = makeModule();
        TVKProductListController* list = module->currentList();
        ASSERT_EQ(list->rows().size(), 7);
        list->selectRowsByUser({3});
        QApplication::processEvents();
        expectOwnRows(list);
        list->listView()->viewport()->update();
        QApplication::processEvents();
        expectOwnRows(list);

        // The rows' pictures: one icon per product row, inside its row.
        const painted_text::Painted painted = painted_text::paintedBy(list->listView()->viewport());
        for (int row = 1; row < list->rows().size(); ++row) {
            const QRect bounds = list->listView()->visualItemRect(list->listView()->item(row));
            int inside = 0;
            for (const auto& picture : painted.pictures)
                if (bounds.intersects(picture.rect.toAlignedRect())) {
                    EXPECT_TRUE(bounds.contains(picture.rect.toAlignedRect())) << "row " << row;
                    ++inside;
                }
            EXPECT_EQ(inside, 1) << "row " << row;
        }
    }
}

}  // namespace
