// The Reviews tab over a real store: versions and breakdowns, read flags, search,
// the burst reload, the kept selection, plain texts, and translation through the
// maker's service on its loopback fake.
#include "details_test_support.h"
#include "painted_text.h"

#include "desktop/modules/details/ratings_views.h"
#include "desktop/modules/details/reviews_tab.h"
#include "desktop/shell/alerts.h"

#include "common/document/document_settings.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/remote/remote_services.h"
#include "common/services/tarvek/tarvek_service.h"

#include "support/fake_maker_service.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

// Takes the web pages the application opens, in place of the browser.
class OpenedPages : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by the slot's name, so the string must stay the same as the slot below,
    // and the class needs its Q_OBJECT.
    OpenedPages() {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    // Hands both schemes back to the desktop, so no later page is sent to an object that is gone.
    ~OpenedPages() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    // In the order they were opened, repeats included.
    QList<QUrl> pages;
public slots:
    void open(const QUrl& url) { pages.append(url); }
};

namespace {

using namespace details_test;

// One review to be stored. The defaults let a test give only the version and the stars when
// nothing else matters to it.
struct ReviewRow {
    QString version;
    int stars;
    bool read = false;
    QString title = QStringLiteral("Fine");
    QString text = QStringLiteral("Works well.");
};

class ReviewsTabTest : public DetailsTest {
protected:
    // The remote services copy their address from the configuration, so it is pointed at the
    // loopback fake before they are made, and so before makeTab hands their service to a tab.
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
            // Looked up again by its id in the context that does the writing, so the review and
            // its product belong to the same one.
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
                // Seconds in a day: the first row is dated 800000000, the second 799913600. With
                // the default order, newest first, a row's place in the list given is also its row
                // in the table.
                when -= 86400;
            }
        });
        QApplication::processEvents();
    }
    // Each call builds a fresh tab over the same context, defaults and document settings. Calling
    // it again is how the tests check what is remembered from one tab to the next.
    std::unique_ptr<TVKReviewsTab> makeTab() {
        alerts->answerNextWith(0);
        // The tab reports to the fixture's own alerts, not to services.alerts, so the tests read
        // alerts->recorded().
        auto tab = std::make_unique<TVKReviewsTab>(context, defaults.get(), remotes->service(), &document->settings(), alerts);
        tab->view()->resize(900, 600);
        tab->view()->show();
        tab->setProductGroup(ProductGroup::productGroupWithProducts({object<TVKProduct>(productId)}));
        return tab;
    }
    // The service translates every text into the body's text; the languages asked for
    // are kept in languagesSent.
    void answerTranslations(const QByteArray& body) {
        maker.http().setHandler("POST", "/api/translate", [this, body](const FakeHttpService::Request& request) {
            // A request without a language is kept as an empty string, so the list still grows by
            // one for each request.
            languagesSent.append(request.param("language_code").value_or(QString()));
            FakeHttpService::Answer answer;
            answer.body = body;
            return answer;
        });
    }
    void signIn() {
        auto account = TVKTarvekAccount::sharedAccountForContext(context, QStringLiteral("c"), QStringLiteral("d"));
        // A failed ASSERT returns from this helper only: the account would stay inactive and the
        // test would go on to fail at its translation.
        ASSERT_TRUE(account->storeEmail(MakerServiceFake::kEmail, MakerServiceFake::kPassword));
        account->makeActive();
    }

    MakerServiceFake maker;
    std::shared_ptr<const RemoteServices> remotes;
    ObjectId productId;
    std::shared_ptr<Alerts> alerts = std::make_shared<Alerts>();
    // One entry per request answered by answerTranslations, so its size also tells whether a
    // stored translation was used instead of a new request.
    QStringList languagesSent;
};

// As strings "1.10" comes before "1.9", because '1' sorts before '9' at the third character. The
// menu lists the versions the other way round, the last in that order directly under All Versions.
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
    // 5 + 10 + 1 reviews, as no version is chosen yet.
    EXPECT_EQ(tab->reviews().size(), 16);

    tab->setSelectedVersion(QStringLiteral("1.9"));  // the last in string order
    // Being last in string order makes 1.9 the current version, whose figures come from the
    // store's breakdown; any earlier one is counted from its stored reviews.
    EXPECT_EQ(tab->breakdownSource(), TVKReviewsTab::BreakdownSource::CurrentVersion);
    EXPECT_EQ(tab->reviews().size(), 1);

    tab->setSelectedVersion(QStringLiteral("1.10"));
    EXPECT_EQ(tab->breakdownSource(), TVKReviewsTab::BreakdownSource::CountedVersion);
    ASSERT_TRUE(tab->shownBreakdown());
    TVKRatingsBreakdownView bars;
    // The bar widths checked below depend on the view's size, so it is fixed at its own hint
    // first.
    bars.resize(bars.sizeHint());
    bars.setBreakdown(tab->shownBreakdown());
    const qint64 counts[] = {5, 0, 0, 0, 10};
    // The bars are scaled to the largest count, not to the total: 10 reviews fill the whole 150,
    // and 5 fill 5/10 of it, 75.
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

// The bars and the stars over the tab as a person sees them and a reader hears them:
// the store's counts beside the bars, five stars at the top, and the product's
// average; with nothing from the store, empty bars without counts and no rating.
TEST_F(ReviewsTabTest, TheBarsAndStarsShowTheStoresRatingsToTheEyeAndToAReader) {
    // Gathers four things from a tab: the counts painted beside the bars, the spoken text of the
    // bars, the number of stars, and the spoken text of the stars. The counts are read from what
    // is painted, so they test the drawing and not only the model.
    const auto shown = [](TVKReviewsTab& tab) {
        auto* bars = tab.view()->findChild<TVKRatingsBreakdownView*>();
        auto* stars = tab.overlayView()->findChild<TVKStarView*>();
        EXPECT_TRUE(bars && stars);
        QStringList counts;  // top row first
        auto runs = painted_text::paintedBy(bars).runs;
        // The order of painting need not be the order on screen, so the texts are sorted by height
        // to read from the top down.
        std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.baseline.y() < b.baseline.y(); });
        for (const auto& run : runs) counts << run.text;
        return std::tuple(counts, QAccessible::queryAccessibleInterface(bars)->text(QAccessible::Description),
                          stars->numberOfStars(), QAccessible::queryAccessibleInterface(stars)->text(QAccessible::Description));
    };
    makeReviews({{"2.0", 1}, {"2.0", 5}, {"1.0", 4}});
    // The product has three reviews here, yet no figures: for all versions the bars wait for the
    // store's breakdown and don't count the reviews.
    EXPECT_EQ(shown(*makeTab()), std::tuple(QStringList(), QStringLiteral("No ratings"), 0.0, QStringLiteral("No rating")));

    // The two breakdowns of kind 0 are added up for all versions: 7 + 3 = 10 for one star, 10 + 5
    // = 15 for four, 30 + 10 = 40 for five. The 4.5 is the product's stored average and is shown
    // as it is; the mean of the summed bars would be 278 / 68, about 4.1.
    storeRatings(productId, 4.5, {{0, 143441, {7, 1, 2, 10, 30}}, {0, 143444, {3, 0, 0, 5, 10}}, {1, 143441, {4, 0, 0, 1, 5}}});
    auto tab = makeTab();
    EXPECT_EQ(shown(*tab), std::tuple(QStringList{"40", "15", "2", "1", "10"},
                                      QStringLiteral("5 stars: 40, 4 stars: 15, 3 stars: 2, 2 stars: 1, 1 star: 10"), 4.5,
                                      QStringLiteral("4.5 of 5 stars")));
    // The newest version takes the breakdown of kind 1, and the stars become its mean: (4 × 1 + 1
    // × 4 + 5 × 5) / 10 = 3.3.
    tab->setSelectedVersion(QStringLiteral("2.0"));
    EXPECT_EQ(shown(*tab), std::tuple(QStringList{"5", "1", "0", "0", "4"},
                                      QStringLiteral("5 stars: 5, 4 stars: 1, 3 stars: 0, 2 stars: 0, 1 star: 4"), 3.3,
                                      QStringLiteral("3.3 of 5 stars")));
}

TEST_F(ReviewsTabTest, SelectingReadsAndSpaceToggles) {
    makeReviews({{"1.0", 5}, {"1.0", 4}, {"1.0", 3, true}});
    auto tab = makeTab();
    // The third review is stored as read, and building the tab has selected nothing, so nothing
    // else was read yet.
    EXPECT_EQ(tab->numberOfUnreadReviews(), 2);
    tab->selectRow(0);
    EXPECT_EQ(tab->numberOfUnreadReviews(), 1);
    EXPECT_TRUE(tab->selectedReview()->wasRead());
    EXPECT_EQ(tab->readButtonTitle(), "Mark Unread");
    // The result tells whether the tab used the key. Space is taken; the Down key below is not,
    // which leaves it to others to handle.
    EXPECT_TRUE(tab->keyPressed(Qt::Key_Space));
    EXPECT_FALSE(tab->selectedReview()->wasRead());
    EXPECT_EQ(tab->numberOfUnreadReviews(), 2);
    tab->keyPressed(Qt::Key_Space);
    EXPECT_TRUE(tab->selectedReview()->wasRead());
    EXPECT_FALSE(tab->keyPressed(Qt::Key_Down));
    // From row 0, which is read, the search goes down to row 1, the one with four stars.
    tab->selectNextUnread();
    EXPECT_EQ(tab->selectedReview()->starRating(), 4);
}

// The list's divider stops 200 points above the bottom, however far it is dragged
// and whatever the tab's height, so the review's text stays readable.
TEST_F(ReviewsTabTest, TheReviewTextKeepsTwoHundredPointsBelowTheList) {
    // Sixty letters without a space give the text pane a word it can't break at a blank.
    makeReviews({{"1.0", 5, false, "Great", QString(60, QLatin1Char('x'))}, {"1.0", 4}});
    auto tab = makeTab();
    tab->selectRow(0);
    QWidget* table = nullptr;
    // Found by the name a screen reader hears, so the test also fails if the table loses it.
    for (auto* widget : tab->view()->findChildren<QWidget*>())
        if (widget->accessibleName() == "Reviews") table = widget;
    ASSERT_TRUE(table);
    // The table has to be a direct child of the splitter; wrapping it in another widget would make
    // this cast null.
    auto* split = qobject_cast<QSplitter*>(table->parentWidget());
    ASSERT_TRUE(split);
    // Two heights, because the limit is measured from the bottom and has to move with the tab.
    for (const int height : {600, 900}) {
        SCOPED_TRACE(height);
        tab->view()->resize(900, height);
        QApplication::processEvents();
        // One drag ends just inside the splitter and one 50 points past its bottom edge; both must
        // stop at the same limit.
        for (const int y : {split->height() - 10, split->height() + 50}) {
            dragDivider(split, QPoint(split->width() / 2, y));
            EXPECT_LE(table->height(), split->height() - 200);
            // The 200 points include the divider itself, so the pane may be smaller by its
            // thickness, for which ten points are allowed.
            EXPECT_GE(split->widget(1)->height(), 190);
        }
        // Up again, the divider follows.
        dragDivider(split, QPoint(split->width() / 2, split->height() / 3));
        // The limit must hold the divider only from below. A drag to a third of the height has to
        // be followed, give or take ten points.
        EXPECT_NEAR(table->height(), split->height() / 3, 10);
    }
}

TEST_F(ReviewsTabTest, MarkAllReadTakesOnlyWhatTheSearchLeft) {
    makeReviews({{"1.0", 5, false, "Great game"}, {"1.0", 2, false, "Crashes"}, {"1.0", 1, false, "Crashes again"}});
    auto tab = makeTab();
    tab->setSearchText("crash");
    EXPECT_EQ(tab->arrangedReviews().size(), 2);
    // The search selected its first row (read now); the version filter counts, the search does not.
    EXPECT_EQ(tab->numberOfUnreadReviews(), 2);
    tab->markAllRead();
    // Only "Crashes again" was both shown and unread, so the count falls by one and the hidden
    // "Great game" remains.
    EXPECT_EQ(tab->numberOfUnreadReviews(), 1);
    // Clearing the search must not select, and so read, the row that comes back at the top.
    tab->setSearchText(QString());
    EXPECT_FALSE(tab->arrangedReviews().first()->wasRead());  // "Great game", newest
}

TEST_F(ReviewsTabTest, ABurstOfInsertedReviewsReloadsOnce) {
    makeReviews({{"1.0", 5}});
    auto tab = makeTab();
    // Building the tab may already have loaded the reviews, so reloads are counted from here.
    const int before = tab->reloadCount();
    auto product = object<TVKProduct>(productId);
    for (int i = 0; i < 20; ++i) {
        // Inserted straight into the context the tab watches, not through the store as makeReviews
        // does, so each insert reaches the tab as a change of its own.
        auto review = tvk_insertIntoContext<TVKReview>(context);
        review->setProduct(product);
        review->setVersion("2.0");
        QApplication::processEvents();  // each insert is announced on its own turn
    }
    EXPECT_TRUE(module_test::waitFor([&] { return tab->reloadCount() > before; }));
    // Once the first reload has come, three more delays pass, long enough for a second one to show
    // itself if the burst had been split.
    QTest::qWait(3 * TVKReviewsTab::kReloadDelayMs);
    EXPECT_EQ(tab->reloadCount(), before + 1);
    // The one review from the start and the 20 inserted: the single reload must come late enough
    // to see them all.
    EXPECT_EQ(tab->reviews().size(), 21);
}

TEST_F(ReviewsTabTest, TheSelectedReviewComesBackAfterAReload) {
    makeReviews({{"1.0", 5}, {"1.1", 4}, {"1.0", 3}});
    auto tab = makeTab();
    // Row 1 is the only review of version 1.1, so choosing 1.0 below takes the selected review out
    // of the table. The reload returns to all versions, and the review must be found and selected
    // again.
    tab->selectRow(1);
    const auto chosen = tab->selectedReview();
    tab->setSelectedVersion(QStringLiteral("1.0"));
    tab->reloadData();
    EXPECT_EQ(tab->selectedReview(), chosen);
    // A second tab has no selection of its own to keep, so it can know the review only from what
    // the first one stored.
    auto again = makeTab();
    EXPECT_EQ(again->selectedReview(), chosen);
}

TEST_F(ReviewsTabTest, ReviewTextsAreShownAsPlainText) {
    makeReviews({{"1.0", 5, false, "<b>Loud</b>", "<img src=x> &amp; more"}});
    auto tab = makeTab();
    tab->selectRow(0);
    EXPECT_EQ(tab->table()->item(0, 2)->text(), "<b>Loud</b>");
    EXPECT_EQ(tab->shownTitle(), "<b>Loud</b>");
    // The entity is decoded to a plain ampersand, while the tag stays as written text and loads no
    // image.
    EXPECT_EQ(tab->shownText(), "<img src=x> & more");
    // A QLabel left at its default guesses the format from the text and would render "<b>Loud</b>"
    // as bold, so every label in the tab must be set to plain text.
    for (QLabel* label : tab->view()->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(ReviewsTabTest, TranslationUsesTheStoredTextTheOptionKeyAndTheFirstLanguage) {
    makeReviews({{"1.0", 2, false, "Ruim", "Não funciona"}});
    signIn();
    // Title and text travel as one string, and the answer is cut at the <br/>: "Bad" becomes the
    // title and "Does not work" the text.
    answerTranslations(R"({"success":true,"translated_text":"Bad<br/>Does not work"})");
    auto tab = makeTab();
    // Only the first language counts, and without its region: pt-BR is asked for as "pt".
    tab->setPreferredLanguages({"pt-BR", "en"});
    tab->selectRow(0);
    auto review = tab->selectedReview();

    // The argument says whether Option is held. The request runs on after the call returns, so the
    // button's title is checked first and the result only after the wait.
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
    // The translation was forgotten, so this plain toggle has to ask the service again: the second
    // request.
    tab->toggleTranslation(false);
    ASSERT_TRUE(module_test::waitFor([&] { return !tab->translationInProgress(); }));
    EXPECT_EQ(languagesSent.size(), 2);
    // Hides without Option, so the translation stays stored. That makes the next toggle a real
    // test: it must send a third request although it could show the stored text.
    tab->toggleTranslation(false);
    tab->toggleTranslation(true);  // Option while hidden forces a fresh request
    ASSERT_TRUE(module_test::waitFor([&] { return !tab->translationInProgress(); }));
    EXPECT_EQ(languagesSent.size(), 3);
    EXPECT_TRUE(alerts->recorded().isEmpty());
}

TEST_F(ReviewsTabTest, AHeaderClickOrdersTheTableAndTheOrderIsKeptInTheDocumentSettings) {
    makeReviews({{"1.1", 3, false, "Middle"}, {"1.0", 5, false, "Best"}, {"1.2", 1, false, "Worst"}});
    // Reads the cells of the title column from the table itself, so the order tested is the one a
    // person sees.
    const auto titles = [](TVKReviewsTab& tab) {
        QStringList out;
        for (int row = 0; row < tab.table()->rowCount(); ++row) out << tab.table()->item(row, 2)->text();
        return out;
    };
    auto tab = makeTab();
    // By default the newest first, and that default is written at once.
    EXPECT_EQ(titles(*tab), QStringList({"Middle", "Best", "Worst"}));
    // Opening a tab is enough to write the order: the settings hold it before any header was
    // clicked.
    const QString key = TVKDocumentSettings::kReviewsSortDescriptorsKey;
    EXPECT_EQ(TVKReviewsTab::sortDescriptorsFromValue(document->settings().objectForKeyedSubscript(key)),
              (QList<TVKReviewsTab::SortDescriptor>{{"date", false}}));

    // A click on the Rating column's header, then another on the same header.
    QHeaderView* header = tab->table()->horizontalHeader();
    const auto clickRating = [&] {
        // The click goes to the header's viewport, in the middle of section 1, away from the edges
        // where a press would resize the column.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
    };
    clickRating();
    // Which direction a first click gives is left open. The test takes what it finds and requires
    // the rows to agree with it, and the second click to reverse it.
    const bool ascending = tab->sortDescriptors().first().ascending;
    EXPECT_EQ(tab->sortDescriptors().first().key, "starRating");
    EXPECT_EQ(titles(*tab), ascending ? QStringList({"Worst", "Middle", "Best"}) : QStringList({"Best", "Middle", "Worst"}));
    clickRating();
    EXPECT_EQ(tab->sortDescriptors().first().ascending, !ascending);
    EXPECT_EQ(titles(*tab), !ascending ? QStringList({"Worst", "Middle", "Best"}) : QStringList({"Best", "Middle", "Worst"}));
    const auto stored = TVKReviewsTab::sortDescriptorsFromValue(document->settings().objectForKeyedSubscript(key));
    // Two clicks leave a single starRating entry, with the last direction, and the earlier date
    // order stays behind it to settle equal ratings.
    EXPECT_EQ(stored, (QList<TVKReviewsTab::SortDescriptor>{{"starRating", !ascending}, {"date", false}}));

    // A new tab (the next window, the next start) orders as the user left it.
    tab.reset();
    auto again = makeTab();
    EXPECT_EQ(again->sortDescriptors(), stored);
    EXPECT_EQ(titles(*again), !ascending ? QStringList({"Worst", "Middle", "Best"}) : QStringList({"Best", "Middle", "Worst"}));
    // The header's arrow has to be restored too, or the table would be ordered by a column it
    // doesn't mark.
    EXPECT_EQ(again->table()->horizontalHeader()->sortIndicatorSection(), 1);

    // What the settings hold is read forgivingly.
    const QVariant junk = QVariantList{QVariantMap{{"key", "DROP TABLE"}}, QStringLiteral("x")};
    EXPECT_EQ(TVKReviewsTab::sortDescriptorsFromValue(junk), (QList<TVKReviewsTab::SortDescriptor>{{"date", false}}));
    EXPECT_EQ(TVKReviewsTab::sortDescriptorsFromValue(QVariant()), (QList<TVKReviewsTab::SortDescriptor>{{"date", false}}));
}

TEST_F(ReviewsTabTest, NextUnreadIsAButtonThatWrapsAround) {
    makeReviews({{"1.0", 5}, {"1.0", 4, true}, {"1.0", 3}, {"1.0", 2, true}});
    auto tab = makeTab();
    QPushButton* next = tab->nextUnreadButton();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->accessibleName(), "Select Next Unread");
    // With no row selected the search begins at the top and finds row 0.
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(tab->selectedReview()->starRating(), 5);  // reading it marks it read
    QTest::mouseClick(next, Qt::LeftButton);
    // Row 1 was stored as read, so the button passes over it to row 2.
    EXPECT_EQ(tab->selectedReview()->starRating(), 3);
    tab->selectRow(1);
    // By now all four are read, so this makes row 1 the only unread review. Row 3 is then selected
    // so that the search must pass the end of the table to reach it.
    tab->toggleReadUnread();  // the second unread again
    tab->selectRow(3);
    QTest::mouseClick(next, Qt::LeftButton);  // from the bottom, back to the top
    EXPECT_EQ(tab->selectedReview()->starRating(), 4);
}

TEST_F(ReviewsTabTest, TheReviewLineLeavesOutWhatTheReviewLacks) {
    EXPECT_EQ(TVKReviewsTab::metaLine("Ann", "2.0", "Dec 9, 2026"), "Ann \u00B7 2.0 \u00B7 Dec 9, 2026");
    EXPECT_EQ(TVKReviewsTab::metaLine("Ann", QString(), "Dec 9, 2026"), "Ann \u00B7 Dec 9, 2026");
    // A missing reviewer and a version of blanks alone both fall out together with their
    // separators, which leaves the date standing by itself.
    EXPECT_EQ(TVKReviewsTab::metaLine(QString(), " ", "Dec 9, 2026"), "Dec 9, 2026");
    // This review has neither a version nor a reviewer, so the line in the tab goes through the
    // same gaps as the direct calls above.
    makeReviews({{QString(), 4}});
    auto tab = makeTab();
    tab->selectRow(0);
    auto* meta = tab->view()->findChild<QLabel*>(QStringLiteral("reviewMeta"));
    ASSERT_TRUE(meta);
    EXPECT_FALSE(meta->text().isEmpty());
    EXPECT_FALSE(meta->text().contains(QStringLiteral("\u00B7  \u00B7"))) << meta->text().toStdString();
    EXPECT_FALSE(meta->text().startsWith(QStringLiteral(" \u00B7"))) << meta->text().toStdString();
}

TEST_F(ReviewsTabTest, TheAttributionNamesTheServiceAndOpensTheProvidersPage) {
    makeReviews({{"1.0", 2, false, "Ruim", "Nada"}});
    auto tab = makeTab();
    tab->setPreferredLanguages({"en-US"});
    tab->selectRow(0);
    auto review = tab->selectedReview();
    // The translation is put on the review by hand, so no account and no request are needed. The
    // tab shows it only after the reload below.
    review->setTranslatedTitle("Bad");
    review->setTranslatedText("Nothing");
    review->setTranslatedLanguageCode("en");
    QPushButton* attribution = tab->attributionButton();
    ASSERT_TRUE(attribution);
    tab->reloadData();  // shown with its stored translation
    EXPECT_TRUE(attribution->isVisibleTo(tab->view()));
    EXPECT_EQ(attribution->text(), "Translated by tarvek.app");

    // A person clicks once the pane has laid the button out (until then it has no height).
    ASSERT_TRUE(module_test::waitFor([&] { return !attribution->size().isEmpty(); }));

    // Made before the first click, so that no page reaches the real browser.
    OpenedPages opened;
    QTest::mouseClick(attribution, Qt::LeftButton);
    ASSERT_EQ(opened.pages.size(), 1);
    EXPECT_EQ(opened.pages.first(), QUrl("https://tarvek.app/translation"));
    // The page is a setting; only a web page is ever opened.
    defaults->setValue(TVKReviewsTab::kTranslationProviderPageKey, "https://translations.example.com/about");
    QTest::mouseClick(attribution, Qt::LeftButton);
    // An address that isn't a web page must add nothing: after three clicks the list still has two
    // pages.
    defaults->setValue(TVKReviewsTab::kTranslationProviderPageKey, "file:///etc/passwd");
    QTest::mouseClick(attribution, Qt::LeftButton);
    EXPECT_EQ(opened.pages,
              QList<QUrl>({QUrl("https://tarvek.app/translation"), QUrl("https://translations.example.com/about")}));

    tab->toggleTranslation(false);  // the original: no attribution
    EXPECT_FALSE(attribution->isVisibleTo(tab->view()));
}

TEST_F(ReviewsTabTest, WithTheCLocaleTheRequestAsksForEnglish) {
    makeReviews({{"1.0", 2, false, "Ruim", "Nada"}});
    signIn();
    answerTranslations(R"({"success":true,"translated_text":"Bad<br/>Nothing"})");
    auto tab = makeTab();
    // The C locale names no human language, so there is nothing to pass on and the request falls
    // back to "en".
    tab->setPreferredLanguages(QLocale::c().uiLanguages());
    tab->selectRow(0);
    tab->toggleTranslation(false);
    ASSERT_TRUE(module_test::waitFor([&] { return !tab->translationInProgress(); }));
    EXPECT_EQ(languagesSent, QStringList({"en"}));
}

TEST_F(ReviewsTabTest, AFailedTranslationIsReportedAndChangesNothing) {
    makeReviews({{"1.0", 2, false, "Ruim", "Não funciona"}});
    auto tab = makeTab();
    tab->selectRow(0);
    tab->toggleTranslation(false);  // no service account yet
    // Checked without waiting: lacking an account, the tab reports the failure within the call,
    // and the service gets no request.
    ASSERT_EQ(alerts->recorded().size(), 1);
    EXPECT_EQ(alerts->recorded().first().message, "Translation failed");
    EXPECT_EQ(maker.requestsTo("translate"), 0);

    signIn();
    // This time the request is sent and the service answers with an error, so the failure arrives
    // later and has to be waited for.
    maker.http().setHandler("POST", "/api/translate", [](const FakeHttpService::Request&) {
        FakeHttpService::Answer answer;
        answer.status = 500;
        answer.body = "{}";
        return answer;
    });
    tab->toggleTranslation(false);
    ASSERT_TRUE(module_test::waitFor([&] { return !tab->translationInProgress(); }));
    // The earlier alert is still in the list, so two means that the refused request was reported
    // exactly once.
    ASSERT_EQ(alerts->recorded().size(), 2);
    EXPECT_TRUE(tab->selectedReview()->translatedText().isEmpty());
    // The button has to come back from "Translating..." to its first title, so that the person can
    // try again.
    EXPECT_EQ(tab->translationButtonTitle(), "Translate");
}

}  // namespace

#include "reviews_tab_test.moc"
