/*
 * Checks that a class name with each "Controller" removed is the key to a registered factory, and
 * that allocController returns the factory's object only when it has the requested type.
 */
#include "shelf/desktop/support/view_utils.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

class PreferencesWindowController : public QWidget {
    Q_OBJECT
};

class OtherController : public QObject {
    Q_OBJECT
};

}  // namespace

TEST(ViewUtils, LayoutNameDropsEveryController) {
    const QList<QPair<QString, QString>> cases = {
        {"PreferencesWindowController", "PreferencesWindow"},
        {"ReportViewController", "ReportView"},
        {"ControllerListController", "List"},
        {"AccountsView", "AccountsView"},
        {"Controller", ""},
        {"controller", "controller"},  // case matters
    };
    // ControllerListController becomes List, so removal is not limited to the suffix; a name that
    // is only Controller becomes empty.
    for (const auto& [className, layout] : cases)
        EXPECT_EQ(KXViewUtils::layoutNameForControllerClass(className), layout) << className.toStdString();
}

TEST(ViewUtils, AllocControllerMakesTheClassFromItsLayout) {
    EXPECT_EQ(KXViewUtils::allocController<PreferencesWindowController>(), nullptr);  // no layout yet

    int made = 0;
    // The factory holds a reference to the local made, so it must not stay registered after this
    // test returns.
    KXViewUtils::registerLayout("PreferencesWindow", [&]() -> QObject* {
        ++made;
        return new PreferencesWindowController;
    });
    // The widget has no parent, so the unique_ptr has to delete it.
    std::unique_ptr<PreferencesWindowController> controller(KXViewUtils::allocController<PreferencesWindowController>());
    EXPECT_NE(controller, nullptr);
    EXPECT_EQ(made, 1);

    // A layout that makes something else gives nothing.
    KXViewUtils::registerLayout("Other", [] { return new QObject; });
    EXPECT_EQ(KXViewUtils::allocController<OtherController>(), nullptr);

    // Registering null replaces the earlier factory, and the lookup gives null again as before
    // registration.
    KXViewUtils::registerLayout("PreferencesWindow", nullptr);
    EXPECT_EQ(KXViewUtils::allocController<PreferencesWindowController>(), nullptr);
}

#include "view_utils_test.moc"
