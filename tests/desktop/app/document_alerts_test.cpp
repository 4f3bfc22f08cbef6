// The start-up failure alert and the quit alert, driven offscreen: the message boxes
// are found as the active modal window and answered by clicking their buttons; the
// process exit is replaced by a recorder.
#include "desktop/app/document_alerts.h"
#include "desktop/shell/alerts.h"

#include "common/document/tvk_document.h"
#include "common/document/data_folder_lock.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/store/store_error.h"

#include "support/store_file_sql.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <optional>

#include <gtest/gtest.h>

namespace {

using platform::Error;

// The wording is spelled out here, not read from the code under test, so a changed alert text
// fails these tests. The support address alone comes from the document class.
const QString kStartupText = "Tarvek could not start because it couldn't load or create the Tarvek data file.";
const QString kStartupInformative =
    "Please contact " + TVKDocument::kSupportAddress + " for help diagnosing and fixing this issue.";

// Holds copies of what a box showed, because the box may be closed and destroyed by the time a
// test checks it. Button texts are kept without their '&' mnemonic mark, so "&OK" is stored as
// "OK".
struct SeenAlert {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text, informative;
    QStringList buttons;  // closing buttons, in order
    QString defaultButton;
};

// Answers the message boxes that come up, in turn, by clicking the button of the
// given text, and records what each showed. Main thread.
class AlertAnswerer {
public:
    // The timer fires in whichever event loop the main thread is running, including the one inside
    // a modal box. An answerer must therefore exist before the call that raises the alert, since
    // that call may not return until the box is answered.
    explicit AlertAnswerer(QStringList answers) : m_answers(std::move(answers)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(5);
    }
    const QList<SeenAlert>& seen() const { return m_seen; }
    // True once every expected answer has been clicked. A box without the wanted button leaves its
    // answer in the list, so this stays false.
    bool done() const { return m_answers.isEmpty(); }

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box can still be up at the next tick after its click, so the one handled last is
        // skipped. The check for remaining answers keeps first() below valid; a box beyond the
        // expected ones is neither recorded nor answered.
        if (!box || !box->isVisible() || box == m_last || m_answers.isEmpty()) return;
        SeenAlert alert;
        alert.icon = box->icon();
        alert.text = box->text();
        alert.informative = box->informativeText();
        QAbstractButton* answer = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            alert.buttons << button->text().remove(u'&');
            if (button->text().remove(u'&') == m_answers.first()) answer = button;
        }
        if (box->defaultButton()) alert.defaultButton = box->defaultButton()->text().remove(u'&');
        m_seen << alert;
        // Recording comes before the button check, so a box with the wrong buttons is still in
        // seen(), and later ticks skip it instead of reporting the same failure every 5 ms.
        m_last = box;
        ASSERT_NE(answer, nullptr) << "no button " << m_answers.first().toStdString();
        // The answer is taken off before the click, so code that the click runs synchronously
        // already finds it spent.
        m_answers.removeFirst();
        answer->click();
    }

    QStringList m_answers;
    QList<SeenAlert> m_seen;
    // QPointer turns null when the box is destroyed, so a later box allocated at the same address
    // is not mistaken for the one already answered.
    QPointer<QMessageBox> m_last;
    // Declared last and so destroyed first: no tick can reach the other members once they are
    // gone.
    QTimer m_timer;
};

class DocumentAlertsTest : public ::testing::Test {
protected:
    // Only the path: nothing is created here. Each test decides what the document finds there, be
    // it a file, an earlier store or a folder in use.
    QString folder() const { return dir.filePath(QStringLiteral("Data.tarvek")); }

    // The alerts are installed before anything opens the store, and the recorder stands in for the
    // exit, so a failed start leaves the test process running. The recorder captures the fixture,
    // so the document must not outlive it.
    std::shared_ptr<TVKDocument> makeDocument() {
        auto document = std::make_shared<TVKDocument>(folder());
        desktop::installDocumentAlerts(*document, [this](int status) { exits << status; });
        return document;
    }

    // Opens the document's store on a background queue, as the application starts,
    // while the main thread keeps running (and answers the alert).
    ManagedObjectContextPtr openInBackground(const std::shared_ptr<TVKDocument>& document) {
        std::atomic<bool> finished{false};
        ManagedObjectContextPtr root;
        platform::DispatchQueue::global().async([&] {
            root = document->managedObjectContext();
            // Set after root is assigned: the atomic store publishes root to the main thread,
            // which reads it only after seeing the flag.
            finished = true;
        });
        // qWaitFor keeps processing events, which lets the answerer's timer fire. A plain blocking
        // wait here would leave the alert unanswered.
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 10000));
        return root;
    }

    // The informative text is a parameter because a folder in use puts its own advice there; the
    // other start-up failures tested through a document keep the default.
    static void expectStartupAlert(const SeenAlert& alert, const QString& informative = kStartupInformative) {
        EXPECT_EQ(alert.icon, QMessageBox::Critical);
        EXPECT_EQ(alert.text, kStartupText);
        EXPECT_EQ(alert.informative, informative);
        EXPECT_EQ(alert.buttons, QStringList{"OK"});
        EXPECT_EQ(alert.defaultButton, "OK");
    }

    QTemporaryDir dir;
    // Exit statuses in the order they were asked for; a list, so that a second exit would show as
    // well.
    QList<int> exits;
};

TEST_F(DocumentAlertsTest, AFileWhereTheDataFolderShouldBeShowsTheStartupAlertAndExitsWith1) {
    QFile file(folder());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a folder");
    file.close();

    auto document = makeDocument();
    // Created before the open, which blocks in the alert on this same thread until the timer
    // clicks OK.
    AlertAnswerer answerer({"OK"});
    EXPECT_FALSE(document->managedObjectContext());  // on the main thread: the alert runs right here

    const Error error = document->startupError();
    EXPECT_EQ(error.domain(), TVKDocumentErrorDomain);
    EXPECT_EQ(error.code(), 101);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("Expected a folder to store application data, found a file (%1).").arg(folder()));
    ASSERT_EQ(answerer.seen().size(), 1);
    expectStartupAlert(answerer.seen()[0]);
    EXPECT_EQ(exits, QList<int>{1});
}

TEST_F(DocumentAlertsTest, AStoreOfAnUnknownModelVersionShowsTheStartupAlertFromTheBackgroundQueue) {
    {
        // Creates a valid store, then goes away at the end of the block, so the file can be edited
        // and the next document meets the store's error, not a folder in use.
        auto first = std::make_shared<TVKDocument>(folder());
        ASSERT_TRUE(first->managedObjectContext());
    }
    test_support::runOnStoreFile(QDir(folder()).filePath(TVKDocument::kStoreFileName),
                                 "UPDATE _metadata SET value = 'Tarvek 9M1' WHERE key = 'model_version';");

    auto document = makeDocument();
    AlertAnswerer answerer({"OK"});
    EXPECT_FALSE(openInBackground(document));

    const Error error = document->startupError();
    EXPECT_EQ(error.domain(), platform::store::kStoreErrorDomain);
    EXPECT_EQ(error.code(), platform::store::UnknownModelVersion);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("Tarvek 9M1")))
        << error.localizedDescription().toStdString();
    ASSERT_EQ(answerer.seen().size(), 1);
    expectStartupAlert(answerer.seen()[0]);
    EXPECT_EQ(exits, QList<int>{1});
}

TEST_F(DocumentAlertsTest, ASecondCopyOnTheSameFolderIsToldTheFolderIsInUse) {
    // Stays alive to the end of the test, holding the folder. Both documents live in one process,
    // so the refusal has to work between two instances and not just between processes.
    auto first = std::make_shared<TVKDocument>(folder());
    ASSERT_TRUE(first->managedObjectContext());

    auto second = makeDocument();
    AlertAnswerer answerer({"OK"});
    EXPECT_FALSE(openInBackground(second));

    const Error error = second->startupError();
    EXPECT_EQ(error.domain(), DataFolderLock::kErrorDomain);
    EXPECT_EQ(error.code(), DataFolderLock::LockedError);
    ASSERT_EQ(answerer.seen().size(), 1);
    // The alert says what to do instead of sending the user to support.
    expectStartupAlert(answerer.seen()[0], error.localizedDescription());
    EXPECT_TRUE(answerer.seen()[0].informative.contains(QStringLiteral("is in use by another process")));
    EXPECT_EQ(exits, QList<int>{1});
}

// A full disk met at the start (by the take-over's copy, or under the store's own
// error) is the person's to mend: the alert says so instead of sending them to support.
TEST_F(DocumentAlertsTest, AFullDiskAtTheStartIsToldAsSuch) {
    const Error copy(platform::kPosixErrorDomain, ENOSPC,
                     {{Error::kLocalizedDescriptionKey, "Could not copy \"a\" to \"b\": No space left on device (b/1.txt)"}});
    // The store error's own code says nothing about the disk; ENOSPC is found only by following
    // the underlying error. Both forms must give the same alert.
    const Error store(platform::store::kStoreErrorDomain, 1, {{Error::kUnderlyingErrorKey, QVariant::fromValue(copy)}});
    for (const Error& error : {copy, store}) {
        AlertAnswerer answerer({"OK"});
        desktop::presentCoreDataStartupError(error, [this](int status) { exits << status; });
        ASSERT_EQ(answerer.seen().size(), 1);
        const SeenAlert& alert = answerer.seen()[0];
        EXPECT_EQ(alert.icon, QMessageBox::Critical);
        EXPECT_EQ(alert.text, "Tarvek could not start because the disk is full.");
        EXPECT_EQ(alert.informative, "Make room on the disk that holds your Tarvek data, then open Tarvek again.");
        EXPECT_EQ(alert.buttons, QStringList{"OK"});
    }
    // One exit per turn of the loop. The parentheses keep the macro from splitting the braced list
    // at its comma.
    EXPECT_EQ(exits, (QList<int>{1, 1}));
}

TEST_F(DocumentAlertsTest, AFailedQuitSaveShowsTheErrorThenAsksWhetherToQuitAnywayWithoutWaitingForTheAnswer) {
    QWidget window;
    window.show();
    const Error error = Error::make("TVKStore", 1, "The changes could not be saved.", "disk is full");
    for (const auto& [button, quits] : {std::pair{QStringLiteral("Quit anyway"), true}, {QStringLiteral("Cancel"), false}}) {
        SCOPED_TRACE(button.toStdString());
        auto alerts = std::make_shared<Alerts>();
        std::optional<bool> answer;
        // Two boxes come in turn: OK dismisses the error, then the button under test answers the
        // question.
        AlertAnswerer answerer({"OK", button});
        desktop::askWhetherToQuitAnyway(alerts, &window, error, [&](bool quit) { answer = quit; });
        // Had the call run an event loop until the answer, the timer would have clicked through
        // both boxes and the value would already be set.
        EXPECT_FALSE(answer.has_value());  // asked, not waited for
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
        EXPECT_EQ(*answer, quits);
        EXPECT_TRUE(answerer.done());
        ASSERT_EQ(answerer.seen().size(), 2);

        const SeenAlert& presented = answerer.seen()[0];
        EXPECT_EQ(presented.icon, QMessageBox::Warning);
        EXPECT_EQ(presented.text, "The changes could not be saved.");
        EXPECT_EQ(presented.informative, "disk is full");
        EXPECT_EQ(presented.buttons, QStringList{"OK"});

        const SeenAlert& quit = answerer.seen()[1];
        EXPECT_EQ(quit.icon, QMessageBox::Warning);
        EXPECT_EQ(quit.text, QStringLiteral("Could not save changes while quitting. Quit anyway?"));
        EXPECT_EQ(quit.informative,
                  QStringLiteral("Quitting now will lose any changes you have made since the last successful save"));
        EXPECT_EQ(quit.buttons, QStringList({"Quit anyway", "Cancel"}));
        EXPECT_EQ(quit.defaultButton, QStringLiteral("Quit anyway"));
    }
    EXPECT_TRUE(exits.isEmpty());
}

}  // namespace
