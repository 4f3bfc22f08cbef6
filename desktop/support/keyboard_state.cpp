#include "desktop/support/keyboard_state.h"

#include <QKeyEvent>

KeyboardStateController& KeyboardStateController::sharedKeyboardStateController() {
    static KeyboardStateController* const shared = new KeyboardStateController;
    return *shared;
}

void KeyboardStateController::setCommandKeyIsDown(bool down) {
    m_command = down;
    emit commandKeyIsDownChanged(down);
}

void KeyboardStateController::setControlKeyIsDown(bool down) {
    m_control = down;
    emit controlKeyIsDownChanged(down);
}

void KeyboardStateController::setOptionKeyIsDown(bool down) {
    m_option = down;
    emit optionKeyIsDownChanged(down);
}

void KeyboardStateController::setShiftKeyIsDown(bool down) {
    m_shift = down;
    emit shiftKeyIsDownChanged(down);
}

void KeyboardStateController::setFromModifiers(Qt::KeyboardModifiers modifiers) {
    setOptionKeyIsDown(modifiers.testFlag(Qt::AltModifier));
    setCommandKeyIsDown(modifiers.testFlag(Qt::ControlModifier));
    setControlKeyIsDown(modifiers.testFlag(Qt::MetaModifier));
    setShiftKeyIsDown(modifiers.testFlag(Qt::ShiftModifier));
}

std::optional<Qt::KeyboardModifiers> ModifierKeyFeeder::modifiersAfter(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return std::nullopt;
    const auto* key = static_cast<const QKeyEvent*>(event);
    Qt::KeyboardModifier changed;
    switch (key->key()) {
        case Qt::Key_Control:
            changed = Qt::ControlModifier;
            break;
        case Qt::Key_Alt:
            changed = Qt::AltModifier;
            break;
        case Qt::Key_Meta:
            changed = Qt::MetaModifier;
            break;
        case Qt::Key_Shift:
            changed = Qt::ShiftModifier;
            break;
        default:
            return std::nullopt;
    }
    // Window systems differ on whether a modifier key's own event already counts the
    // key; the key's own bit is set from the press or release itself.
    Qt::KeyboardModifiers modifiers = key->modifiers();
    modifiers.setFlag(changed, event->type() == QEvent::KeyPress);
    return modifiers;
}

bool ModifierKeyFeeder::eventFilter(QObject* watched, QEvent* event) {
    // A key event reaches the window first and then the focus widget and its parents;
    // it is counted once, at the window.
    if (!watched->isWindowType()) return false;
    if (const auto modifiers = modifiersAfter(event))
        KeyboardStateController::sharedKeyboardStateController().setFromModifiers(*modifiers);
    return false;
}
