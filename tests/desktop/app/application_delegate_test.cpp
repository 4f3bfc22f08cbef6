// The framework's application delegate: sheets one at a time (a displaced sheet is
// cancelled, so whoever waits on it goes on), posted errors presented once, modal
// dialogs, the folders and the information dictionary.
#include "desktop/app/application_delegate.h"
#include "desktop/shell/alerts.h"

#include "common/framework/utilities/errors/error_extensions.h"
#include "platform/ui/sheet_queue.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

namespace {

struct Presented {
    QString description;
    QWidget* window;
};

struct ApplicationDelegateTest : ::testing::Test {
    QWidget window;
    KXApplicationDelegate delegate;
    QList<Presented> presented;
    int quits = 0;

    ApplicationDelegateTest() {
        window.resize(400, 300);
        window.show();
        delegate.setWindow(&window);
        delegate.setErrorPresenter([this](const platform::Error& error, QWidget* on) {
            presented.append({error.localizedDescription(), on});
        });
        delegate.setQuitFunction([this] { ++quits; });
    }
};

// The owner of a sheet, as a dialog controller is: it knows whether its sheet shows,
// and a step may wait for its answer.
struct SheetOwner {
    QDialog sheet;
    bool showing = false;
    std::optional<bool> answer;  // YES: chosen, NO: cancelled
    explicit SheetOwner(KXApplicationDelegate& delegate) {
        QObject::connect(&sheet, &QDialog::accepted, [this] { showing = false, answer = true; });
        QObject::connect(&sheet, &QDialog::rejected, [this, &delegate] {
            currentAtCancel = delegate.currentSheet();
            showing = false, answer = false;
        });
    }
    void show(KXApplicationDelegate& delegate) {
        showing = true;
        delegate.showSheet(&sheet);
    }
    QDialog* currentAtCancel = nullptr;
};

}  // namespace

TEST_F(ApplicationDelegateTest, ASheetShownOverAnotherCancelsItAndFollowsItsEnd) {
    SheetOwner accountChoice(delegate), login(delegate), third(delegate);
    accountChoice.show(delegate);
    EXPECT_EQ(delegate.currentSheet(), &accountChoice.sheet);
    EXPECT_TRUE(accountChoice.sheet.isVisible());

    login.show(delegate);
    // The waiting step hears the cancel at once, while its sheet is still current.
    ASSERT_TRUE(accountChoice.answer.has_value());
    EXPECT_FALSE(*accountChoice.answer);
    EXPECT_FALSE(accountChoice.showing);
    EXPECT_EQ(accountChoice.currentAtCancel, &accountChoice.sheet);
    EXPECT_FALSE(accountChoice.sheet.isVisible());
    EXPECT_EQ(delegate.currentSheet(), &accountChoice.sheet);

    // A third sheet asked for while the first is ending waits behind the second.
    third.show(delegate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.currentSheet() == &login.sheet; }, 10000));
    EXPECT_TRUE(login.sheet.isVisible());
    EXPECT_FALSE(login.answer.has_value());
    EXPECT_EQ(delegate.sheets().pendingSheets(), (QList<QDialog*>{&third.sheet}));

    login.sheet.accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.currentSheet() == &third.sheet; }, 10000));
    EXPECT_EQ(login.answer, std::optional<bool>(true));
    delegate.hideSheet(&third.sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.currentSheet() == nullptr; }, 10000));
    EXPECT_FALSE(third.sheet.isVisible());
}

TEST_F(ApplicationDelegateTest, PostedErrorsArePresentedOnceWithTheApplicationsName) {
    kxf_post(kxf_errorWithDomain(KXErrorDomain, 7, "$APPLICATION_NAME could not read $APPLICATION_NAME's file.", "read failed"));
    ASSERT_EQ(presented.size(), 1);
    EXPECT_EQ(presented[0].description, "Tarvek could not read Tarvek's file.");
    EXPECT_EQ(presented[0].window, &window);
    EXPECT_EQ(quits, 0);

    // Without a description: only logged.
    kxf_post(platform::Error(KXErrorDomain, 8));
    EXPECT_EQ(presented.size(), 1);

    kxf_post(kxf_errorWithDomain(KXErrorDomain, 9, "Fatal.", QString(), true));
    EXPECT_EQ(presented.size(), 2);
    EXPECT_EQ(quits, 1);

    // Off the main thread: presented on it, still once.
    std::thread poster([] { kxf_post(kxf_errorWithDescription("From a worker.")); });
    poster.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return presented.size() == 3; }, 10000));
    QTest::qWait(20);
    EXPECT_EQ(presented.size(), 3);
    EXPECT_EQ(presented[2].description, "From a worker.");
}

TEST_F(ApplicationDelegateTest, ModalDialogRunsUntilItIsHidden) {
    QWidget dialog;
    bool hidden = false;
    QTimer::singleShot(20, [&] {
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
        delegate.hideModalDialogForWindow(&dialog);
        hidden = true;
    });
    delegate.showModalDialogForWindow(&dialog);
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ApplicationDelegateTest, FoldersInformationDictionaryAndQuitAnswers) {
    EXPECT_EQ(KXApplicationDelegate::applicationName(), "Tarvek");
    EXPECT_EQ(delegate.title(), "Tarvek");

    const QString temporary = delegate.temporaryDirectory();
    ASSERT_FALSE(temporary.isEmpty());
    // This process's own folder in the shared one.
    EXPECT_TRUE(QFileInfo(temporary).absolutePath().endsWith("/TarvekTemp")) << temporary.toStdString();
    EXPECT_TRUE(QFileInfo(temporary).fileName().startsWith(QString::number(QCoreApplication::applicationPid()) + "-"));
    EXPECT_EQ(delegate.temporaryDirectory(), temporary);
    EXPECT_EQ(QFileInfo(temporary).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    EXPECT_TRUE(delegate.shouldTerminate());
    EXPECT_FALSE(QFileInfo::exists(temporary));

    const QString support = delegate.applicationSupportFolder();
    EXPECT_TRUE(support.endsWith("/Tarvek"));
    EXPECT_TRUE(QFileInfo(support).isDir());

    QUrl opened;
    delegate.setUrlOpener([&](const QUrl& url) { opened = url; });
    delegate.openSupportPage();
    EXPECT_EQ(opened.scheme(), "https");
    EXPECT_FALSE(delegate.shouldTerminateAfterLastWindowClosed());
    EXPECT_TRUE(delegate.openFile("/anything"));
}

// The one road for errors: an alert is a window-modal message box on the anchor's
// window, shown without a nested event loop, one at a time per window, answered
// through its callback; the test seam records alerts and answers them instead.
namespace {

QAbstractButton* buttonTitled(QMessageBox* box, const QString& title) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == title) return button;
    return nullptr;
}

TEST(Alerts, AnAlertWaitsItsTurnOnTheWindowAndAnswersThroughItsCallback) {
    QWidget window;
    window.resize(400, 300);
    auto* anchor = new QWidget(&window);
    window.show();
    Alerts alerts;
    QList<int> answers;

    Alert question;
    question.message = QStringLiteral("Delete the partner?");
    question.information = QStringLiteral("Its payments go with it.");
    question.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    alerts.show(anchor, question, [&](int button) { answers << button; });
    // show() came back at once: no loop of its own runs the alert.
    QMessageBox* first = Alerts::shownOn(&window);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_EQ(first->parentWidget(), &window);
    EXPECT_EQ(first->text(), question.message);
    EXPECT_EQ(first->informativeText(), question.information);
    EXPECT_EQ(first->textFormat(), Qt::PlainText);

    // A failure shown meanwhile waits for the question to be answered.
    alerts.presentError(anchor,
                        platform::Error::make(QStringLiteral("Test"), 1, QStringLiteral("Your change could not be saved."),
                                              QStringLiteral("disk is full")));
    EXPECT_EQ(Alerts::shownOn(&window), first);
    QTest::mouseClick(buttonTitled(first, QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_EQ(answers, QList<int>{1});
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QMessageBox* shown = Alerts::shownOn(&window);
        return shown && shown->text() == "Your change could not be saved.";
    }));
    QMessageBox* second = Alerts::shownOn(&window);
    EXPECT_EQ(second->informativeText(), "disk is full");
    QTest::keyClick(second, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Alerts::shownOn(&window); }));
    EXPECT_EQ(answers, QList<int>{1});  // the error's answer went to no one
}

TEST(Alerts, TheSeamRecordsEveryAlertAndAnswersItFromTheEventLoop) {
    QWidget window;
    window.show();
    Alerts alerts;
    alerts.answerNextWith(0);
    int answer = -2;
    Alert question;
    question.message = QStringLiteral("Delete?");
    question.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    alerts.show(&window, question, [&](int button) { answer = button; });
    alerts.presentError(&window, platform::Error());  // nothing to tell: nothing shown
    EXPECT_EQ(answer, -2);  // answered as a click would be: later, from the event loop
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer == 0; }));
    ASSERT_EQ(alerts.recorded().size(), 1);
    EXPECT_EQ(alerts.recorded().first().message, "Delete?");
    EXPECT_FALSE(Alerts::shownOn(&window));
}

}  // namespace
