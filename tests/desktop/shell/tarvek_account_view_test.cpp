// The small service-account form: its fields bind both ways, and its cancel action
// runs once.
#include "shelf/desktop/shell/tarvek_account_view.h"

#include "support/model_store.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Gives null when no button has the name, and the clicks below use the result unchecked.
QPushButton* button(QWidget* view, const QString& name) {
    for (QPushButton* b : view->findChildren<QPushButton*>())
        if (b->accessibleName() == name) return b;
    return nullptr;
}

TEST(TarvekAccountView, FieldsBindTheValuesAndCancelRunsItsActionOnce) {
    auto controller = KXTarvekAccountViewController::viewController();
    QWidget* view = controller->view();
    ASSERT_TRUE(view);
    view->show();
    EXPECT_TRUE(controller->becomeFirstResponder());

    // Typing tests the way from the field to the value; setPassword below tests the way from the
    // value to the field.
    QTest::keyClicks(controller->emailField(), "me@example.com");
    EXPECT_EQ(controller->email(), "me@example.com");
    controller->setPassword("pw");
    QLineEdit* password = nullptr;
    for (QLineEdit* edit : view->findChildren<QLineEdit*>())
        if (edit->accessibleName() == "Password") password = edit;
    ASSERT_TRUE(password);
    EXPECT_EQ(password->text(), "pw");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    {
        // The capture lives for this block only, so the one expected line belongs to the Connect
        // click.
        testing_support::CapturedLog log;
        QTest::mouseClick(button(view, "Connect"), Qt::LeftButton);
        EXPECT_EQ(log.lines(), QStringList{"Connecting"});  // nothing else, and never the password
    }

    QList<KXTarvekAccountViewController*> cancels;
    controller->setCancelAction([&](KXTarvekAccountViewController* c) { cancels << c; });
    QTest::mouseClick(button(view, "Cancel"), Qt::LeftButton);
    QTest::mouseClick(button(view, "Cancel"), Qt::LeftButton);
    // Two clicks leave a single entry, and the action received the controller itself. The
    // controller drops the action when it runs, which is why the second click finds nothing to
    // call.
    EXPECT_EQ(cancels, QList<KXTarvekAccountViewController*>{controller.get()});
    EXPECT_FALSE(controller->hasCancelAction());
}

}  // namespace
