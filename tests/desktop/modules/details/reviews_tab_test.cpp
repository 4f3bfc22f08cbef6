// The Reviews tab over a real store: versions and breakdowns, read flags, search,
// the burst reload, the kept selection, plain texts, and translation through the
// maker's service on its loopback fake.
#include "details_test_support.h"

#include "desktop/modules/details/ratings_views.h"
#include "desktop/modules/details/reviews_tab.h"

#include "common/model/tvk_tarvek_account.h"
#include "common/services/remote/remote_services.h"
#include "common/services/tarvek/tarvek_service.h"

#include "support/fake_maker_service.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace details_test;

struct ReviewRow {
    QString version;
    int stars;
    bool read = false;
    QString title = QStringLiteral("Fine");
    QString text = QStringLiteral("Works well.");
};

class ReviewsTabTest : public DetailsTest {
protected:
    void SetUp() override {
        DetailsTest::SetUp();
        RemoteConfig config = RemoteConfig::builtIn();
        config.serviceUrl = maker.apiUrl();
        remotes = std::make_shared<const RemoteServices>(config);
    }
    // One product with the reviews, dated one day apart (the first newest).
    void makeReviews(const QList<ReviewRow>& rows) {
        productId = makeAccount({"Game"}).first();
        inStoreDo([&](const ManagedObjectContextPtr& c) {
            auto product = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, productId));
            double when = 800000000;
            for (const auto& row : rows) {
                auto review = tvk_insertIntoContext<TVKReview>(c);
                review->setProduct(product);
                review->setVersion(row.version);
                review->setStarRating(row.stars);
                review->setRead(row.read);
                review->setTitle(row.title);
                review->setText(row.text);
                review->setDate(platform::Date::fromReferenceSeconds(when));
                when -= 86400;
            }
        });
        QApplication::processEvents();
    }
    std::unique_ptr<TVKReviewsTab> makeTab() {
        auto tab = std::make_unique<TVKReviewsTab>(context, defaults.get(), remotes->service());
        tab->setErrorPresenter([this](const platform::Error& error) { errors.append(error); });
        tab->view()->resize(900, 600);
        tab->view()->show();
        tab->setProductGroup(ProductGroup::productGroupWithProducts({object<TVKProduct>(productId)}));
        return tab;
    }
    void signIn() {
        auto account = TVKTarvekAccount::sharedAccountForContext(context, QStringLiteral("c"), QStringLiteral("d"));
        ASSERT_TRUE(account->storeEmail(MakerServiceFake::kEmail, MakerServiceFake::kPassword));
        account->makeActive();
    }

    MakerServiceFake maker;
    std::shared_ptr<const RemoteServices> remotes;
    ObjectId productId;
    QList<platform::Error> errors;
};

TEST_F(ReviewsTabTest, VersionsOrderAsStringsAndChooseTheirBreakdown) {
    QList<ReviewRow> rows;
    for (int i = 0; i < 5; ++i) rows.append({"1.10", 1});
    for (int i = 0; i < 10; ++i) rows.append({"1.10", 5});
    rows.append({"1.9", 4});
    makeReviews(rows);
    auto tab = makeTab();
    EXPECT_EQ(tab->versions(), QStringList({"1.10", "1.9"}));
    EXPECT_EQ(tab->versionListTitles(), QStringList({"All Versions", "1.9", "1.10"}));
    EXPECT_EQ(tab->selectedVersionTitle(), "All Versions");
    EXPECT_EQ(tab->reviews().size(), 16);

    tab->setSelectedVersion(QStringLiteral("1.9"));  // the last in string order
    EXPECT_EQ(tab->breakdownSource(), TVKReviewsTab::BreakdownSource::CurrentVersion);
    EXPECT_EQ(tab->reviews().size(), 1);

    tab->setSelectedVersion(QStringLiteral("1.10"));
    EXPECT_EQ(tab->breakdownSource(), TVKReviewsTab::BreakdownSource::CountedVersion);
    ASSERT_TRUE(tab->shownBreakdown());
    TVKRatingsBreakdownView bars;
    bars.resize(bars.sizeHint());
    bars.setBreakdown(tab->shownBreakdown());
    const qint64 counts[] = {5, 0, 0, 0, 10};
    const int filled[] = {75, 0, 0, 0, 150};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bars.valueForStarIndex(i), counts[i]) << i;
        EXPECT_EQ(bars.filledWidthForStarIndex(i), filled[i]) << i;
    }
    // The five-star row is at the top.
    EXPECT_LT(bars.barRectForStarIndex(4).top(), bars.barRectForStarIndex(0).top());

    tab->reloadData();  // a reload shows all versions again
    EXPECT_FALSE(tab->selectedVersion());
}

TEST_F(ReviewsTabTest, SelectingReadsAndSpaceToggles) {
    makeReviews({{"1.0", 5}, {"1.0", 4}, {"1.0", 3, true}});
    auto tab = makeTab();
    EXPECT_EQ(tab->numberOfUnreadReviews(), 2);
    tab->selectRow(0);
    EXPECT_EQ(tab->numberOfUnreadReviews(), 1);
    EXPECT_TRUE(tab->selectedReview()->wasRead());
    EXPECT_EQ(tab->readButtonTitle(), "Mark Unread");
    EXPECT_TRUE(tab->keyPressed(Qt::Key_Space));
    EXPECT_FALSE(tab->selectedReview()->wasRead());
    EXPECT_EQ(tab->numberOfUnreadReviews(), 2);
    tab->keyPressed(Qt::Key_Space);
    EXPECT_TRUE(tab->selectedReview()->wasRead());
    EXPECT_FALSE(tab->keyPressed(Qt::Key_Down));
    tab->selectNextUnread();
    EXPECT_EQ(tab->selectedReview()->starRating(), 4);
}

TEST_F(ReviewsTabTest, MarkAllReadTakesOnlyWhatTheSearchLeft) {
    makeReviews({{"1.0", 5, false, "Great game"}, {"1.0", 2, false, "Crashes"}, {"1.0", 1, false, "Crashes again"}});
    auto tab = makeTab();
    tab->setSearchText("crash");
    EXPECT_EQ(tab->arrangedReviews().size(), 2);
    // The search selected its first row (read now); the version filter counts, the search does not.
    EXPECT_EQ(tab->numberOfUnreadReviews(), 2);
    tab->markAllRead();
    EXPECT_EQ(tab->numberOfUnreadReviews(), 1);
    tab->setSearchText(QString());
    EXPECT_FALSE(tab->arrangedReviews().first()->wasRead());  // "Great game", newest
}

TEST_F(ReviewsTabTest, ABurstOfInsertedReviewsReloadsOnce) {
    makeReviews({{"1.0", 5}});
    auto tab = makeTab();
    const int before = tab->reloadCount();
    auto product = object<TVKProduct>(productId);
    for (int i = 0; i < 20; ++i) {
        auto review = tvk_insertIntoContext<TVKReview>(context);
        review->setProduct(product);
        review->setVersion("2.0");
        QApplication::processEvents();  // each insert is announced on its own turn
    }
    EXPECT_TRUE(module_test::waitFor([&] { return tab->reloadCount() > before; }));
    QTest::qWait(3 * TVKReviewsTab::kReloadDelayMs);
    EXPECT_EQ(tab->reloadCount(), before + 1);
    EXPECT_EQ(tab->reviews().size(), 21);
}

TEST_F(ReviewsTabTest, TheSelectedReviewComesBackAfterAReload) {
    makeReviews({{"1.0", 5}, {"1.1", 4}, {"1.0", 3}});
    auto tab = makeTab();
    tab->selectRow(1);
    const auto chosen = tab->selectedReview();
    tab->setSelectedVersion(QStringLiteral("1.0"));
    tab->reloadData();
    EXPECT_EQ(tab->selectedReview(), chosen);
    auto again = makeTab();
    EXPECT_EQ(again->selectedReview(), chosen);
}

TEST_F(ReviewsTabTest, ReviewTextsAreShownAsPlainText) {
    makeReviews({{"1.0", 5, false, "<b>Loud</b>", "<img src=x> &amp; more"}});
    auto tab = makeTab();
    tab->selectRow(0);
    EXPECT_EQ(tab->table()->item(0, 2)->text(), "<b>Loud</b>");
    EXPECT_EQ(tab->shownTitle(), "<b>Loud</b>");
    EXPECT_EQ(tab->shownText(), "<img src=x> & more");
    for (QLabel* label : tab->view()->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(ReviewsTabTest, TranslationUsesTheStoredTextTheOptionKeyAndTheFirstLanguage) {
    makeReviews({{"1.0", 2, false, "Ruim", "Não funciona"}});
    signIn();
    QStringList languagesSent;
    maker.http().setHandler("POST", "/api/translate", [&](const FakeHttpService::Request& request) {
        languagesSent.append(request.param("language_code").value_or(QString()));
        FakeHttpService::Answer answer;
        answer.body = R"({"success":true,"translated_text":"Bad<br/>Does not work"})";
        return answer;
    });
    auto tab = makeTab();
    tab->setPreferredLanguages({"pt-BR", "en"});
    tab->selectRow(0);
    auto review = tab->selectedReview();

    tab->toggleTranslation(false);
    EXPECT_EQ(tab->translationButtonTitle(), "Translating...");
    ASSERT_TRUE(module_test::waitFor([&] { return !tab->translationInProgress(); }));
    EXPECT_EQ(languagesSent, QStringList({"pt"}));
    EXPECT_EQ(review->translatedLanguageCode(), "pt");
    EXPECT_EQ(tab->shownTitle(), "Bad");
    EXPECT_EQ(tab->shownText(), "Does not work");
    EXPECT_EQ(tab->translationButtonTitle(), "Show Original");

    tab->toggleTranslation(false);  // back to the original
    EXPECT_EQ(tab->shownTitle(), "Ruim");
    tab->toggleTranslation(false);  // the stored translation, no request
    EXPECT_EQ(tab->shownTitle(), "Bad");
    EXPECT_EQ(languagesSent.size(), 1);

    tab->toggleTranslation(true);  // hiding with Option forgets it
    EXPECT_TRUE(review->translatedText().isEmpty());
    tab->toggleTranslation(false);
    ASSERT_TRUE(module_test::waitFor([&] { return !tab->translationInProgress(); }));
    EXPECT_EQ(languagesSent.size(), 2);
    tab->toggleTranslation(false);
    tab->toggleTranslation(true);  // Option while hidden forces a fresh request
    ASSERT_TRUE(module_test::waitFor([&] { return !tab->translationInProgress(); }));
    EXPECT_EQ(languagesSent.size(), 3);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ReviewsTabTest, AFailedTranslationIsReportedAndChangesNothing) {
    makeReviews({{"1.0", 2, false, "Ruim", "Não funciona"}});
    auto tab = makeTab();
    tab->selectRow(0);
    tab->toggleTranslation(false);  // no service account yet
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(maker.requestsTo("translate"), 0);

    signIn();
    maker.http().setHandler("POST", "/api/translate", [](const FakeHttpService::Request&) {
        FakeHttpService::Answer answer;
        answer.status = 500;
        answer.body = "{}";
        return answer;
    });
    tab->toggleTranslation(false);
    ASSERT_TRUE(module_test::waitFor([&] { return !tab->translationInProgress(); }));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(tab->selectedReview()->translatedText().isEmpty());
    EXPECT_EQ(tab->translationButtonTitle(), "Translate");
}

}  // namespace
