// The modifier-key record fed from key events that reach a window.
#include "desktop/support/keyboard_state.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

struct Flags {
    bool command, option, control, shift;
    friend bool operator==(const Flags&, const Flags&) = default;
};

// Sends the key event to the window as the window system delivers it: with the
// modifiers it reports.
void send(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = {}) {
    QKeyEvent event(type, key, modifiers);
    QApplication::sendEvent(window, &event);
}

Flags flags() {
    auto& keys = KeyboardStateController::sharedKeyboardStateController();
    return {keys.commandKeyIsDown(), keys.optionKeyIsDown(), keys.controlKeyIsDown(), keys.shiftKeyIsDown()};
}

}  // namespace

TEST(KeyboardState, ModifierKeysOfTheEventStreamAreRecordedWithQtsMapping) {
    auto& keys = KeyboardStateController::sharedKeyboardStateController();
    keys.setFromModifiers({});
    ModifierKeyFeeder feeder;
    qApp->installEventFilter(&feeder);
    QWidget widget;
    widget.resize(100, 100);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QWindow* window = widget.windowHandle();

    QSignalSpy command(&keys, &KeyboardStateController::commandKeyIsDownChanged);
    QSignalSpy option(&keys, &KeyboardStateController::optionKeyIsDownChanged);
    QSignalSpy control(&keys, &KeyboardStateController::controlKeyIsDownChanged);
    QSignalSpy shift(&keys, &KeyboardStateController::shiftKeyIsDownChanged);

    send(window, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);  // Command
    EXPECT_EQ(flags(), (Flags{true, false, false, false}));
    send(window, QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);  // Option
    EXPECT_EQ(flags(), (Flags{true, true, false, false}));
    send(window, QEvent::KeyRelease, Qt::Key_Control, Qt::AltModifier);
    EXPECT_EQ(flags(), (Flags{false, true, false, false}));
    // Every modifier event notifies all four properties, changed or not.
    EXPECT_EQ(command.count(), 3);
    EXPECT_EQ(option.count(), 3);
    EXPECT_EQ(control.count(), 3);
    EXPECT_EQ(shift.count(), 3);

    send(window, QEvent::KeyRelease, Qt::Key_Alt);
    send(window, QEvent::KeyPress, Qt::Key_Meta, Qt::MetaModifier);  // Control
    // A window system that leaves the key's own bit out of its press still counts.
    send(window, QEvent::KeyPress, Qt::Key_Shift, Qt::MetaModifier);
    EXPECT_EQ(flags(), (Flags{false, false, true, true}));
    send(window, QEvent::KeyRelease, Qt::Key_Meta, Qt::MetaModifier | Qt::ShiftModifier);
    send(window, QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(flags(), (Flags{false, false, false, false}));

    // Other keys leave the record alone.
    keys.setCommandKeyIsDown(true);
    const int before = command.count();
    send(window, QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier);
    send(window, QEvent::KeyRelease, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(command.count(), before);
    EXPECT_TRUE(keys.commandKeyIsDown());
    qApp->removeEventFilter(&feeder);
    keys.setFromModifiers({});
}
