// Every kind of save the Details module makes (the product lists, the header icon,
// the configuration pop-over, the Reviews tab), refused by the store file: the person
// is told once, through the application's alerts, with the store's reason, and the
// module shows what the store still holds.
#include "details_test_support.h"

#include "desktop/modules/details/configure_product_popover.h"
#include "desktop/modules/details/reviews_tab.h"
#include "desktop/shell/alerts.h"

#include "common/model/tvk_competitive_product.h"

#include <QImage>

namespace details_test {
namespace {

// Runs five saves through one table of cases while an SQLite trigger makes the store file refuse
// the write. Each case names the trigger to install, the act that saves, and a check of whether
// the refused value still shows. The loop installs the trigger, acts, waits for the alert, and
// drops the trigger before the next case. All the cases share one account, one module and one
// alert list, so a case has to leave the store writable again.
class RefusedSaves : public DetailsTest {
protected:
    // Counts an alert only if it has both the general message and the text raised by the trigger,
    // so an unrelated alert can't pass for the refusal.
    int refusals() const {
        int count = 0;
        for (const Alert& alert : services.alerts->recorded())
            if (alert.message == "Your change could not be saved." && alert.information.contains("disk is full")) ++count;
        return count;
    }
};

TEST_F(RefusedSaves, EachSaveIsReportedOnceAndNotShownAsKept) {
    const auto ids = makeAccount({"One", "Two"});
    const ObjectId review = inStore([&](const ManagedObjectContextPtr& c) {
        auto made = tvk_insertIntoContext<TVKReview>(c);
        made->setProduct(std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, ids[0])));
        made->setTitle(QStringLiteral("Fine"));
        return permanentId(c, made);
    });
    auto module = makeModule();
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString icon = dir.filePath(QStringLiteral("icon.png"));
    ASSERT_TRUE(image.save(icon));
    // Takes the same alerts as refusals() reads, so the pop-over's report is counted like the
    // module's.
    TVKConfigureProductController configure(services.alerts);

    // RAISE(ABORT) fails the statement with this text as its error. Every trigger here is named
    // refuse, so one DROP at the end of the loop serves all the cases.
    const char* products = "CREATE TRIGGER refuse BEFORE UPDATE ON TVKProduct BEGIN SELECT RAISE(ABORT, 'disk is full'); END;";
    struct Case {
        const char* name;
        const char* refusal;
        std::function<void()> act;
        std::function<bool()> shownAsKept;
    };
    const Case cases[] = {
        {"rename in the list", products,
         [&] { module->currentList()->finishRename(1, QStringLiteral("Renamed")); },
         [&] {
             // Looks at both the object and the list's row, as either could keep the new name
             // alone.
             return object<TVKProduct>(ids[0])->nameToDisplay() == "Renamed" ||
                    rowNames(module->currentList()).contains("Renamed");
         }},
        {"hide from the list", products,
         [&] { module->currentList()->toggleProductHidden(object<TVKProduct>(ids[1])); },
         [&] { return object<TVKProduct>(ids[1])->hidden(); }},
        {"the header icon", products,
         [&] {
             module->currentList()->selectRowsByUser({1});
             // The choice itself succeeds, since the file is a readable image; the refusal comes
             // only through the alert.
             EXPECT_TRUE(module->chooseIconFromFile(icon));
         },
         [&] { return !object<TVKProduct>(ids[0])->iconData().isEmpty(); }},
        {"a competitor in the pop-over",
         "CREATE TRIGGER refuse BEFORE INSERT ON TVKCompetitiveProduct BEGIN SELECT RAISE(ABORT, 'disk is full'); END;",
         [&] {
             configure.setProduct(object<TVKProduct>(ids[0]));
             const QString address = QStringLiteral("https://apps.example.com/us/app/rival/id284882215?mt=8");
             configure.addCompetitor(&address);
         },
         [&] { return !object<TVKProduct>(ids[0])->competitiveProducts().isEmpty(); }},
        {"a review marked read",
         "CREATE TRIGGER refuse BEFORE UPDATE ON TVKReview BEGIN SELECT RAISE(ABORT, 'disk is full'); END;",
         [&] { module->reviewsTab()->toggleReadUnread(object<TVKReview>(review)); },
         [&] { return object<TVKReview>(review)->wasRead(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the previous case's alert would satisfy the wait below at once.
        services.alerts->clearRecorded();
        module_test::refuse(document->storePath(), c.refusal);
        c.act();
        ASSERT_TRUE(module_test::waitFor([&] { return refusals() > 0; }));
        // Leaves time for a second report of the same refusal to arrive, so the count of one below
        // means something.
        QTest::qWait(100);
        EXPECT_EQ(refusals(), 1);
        EXPECT_FALSE(c.shownAsKept());
        // A trigger left behind would clash with the next one's name.
        module_test::refuse(document->storePath(), "DROP TRIGGER refuse;");
    }
}

}  // namespace
}  // namespace details_test
