// The one road for errors: an alert is a window-modal message box on the anchor's
// window, shown without a nested event loop, one at a time per window, answered
// through its callback; the test seam records alerts and answers them instead.
#include "desktop/shell/alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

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
    alerts.presentError(anchor, platform::Error::make(QStringLiteral("Test"), 1, QStringLiteral("Your change could not be saved."),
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
