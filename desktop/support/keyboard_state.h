#pragma once
// The one record of which modifier keys are held, written by the application's
// event hook (ModifierKeyFeeder) and observed by the controls that change what they
// offer while a key is held. Qt's mapping of the keys is kept: Command is the Control
// key, Option is Alt, Control is Meta.
//
// Every write notifies its property's observers, also when the value does not
// change. Main thread only.

#include <QObject>

#include <optional>

class KeyboardStateController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool commandKeyIsDown READ commandKeyIsDown WRITE setCommandKeyIsDown NOTIFY commandKeyIsDownChanged)
    Q_PROPERTY(bool controlKeyIsDown READ controlKeyIsDown WRITE setControlKeyIsDown NOTIFY controlKeyIsDownChanged)
    Q_PROPERTY(bool optionKeyIsDown READ optionKeyIsDown WRITE setOptionKeyIsDown NOTIFY optionKeyIsDownChanged)
    Q_PROPERTY(bool shiftKeyIsDown READ shiftKeyIsDown WRITE setShiftKeyIsDown NOTIFY shiftKeyIsDownChanged)

public:
    // Made on first use, never released.
    static KeyboardStateController& sharedKeyboardStateController();

    bool commandKeyIsDown() const { return m_command; }
    bool controlKeyIsDown() const { return m_control; }
    bool optionKeyIsDown() const { return m_option; }
    bool shiftKeyIsDown() const { return m_shift; }

    void setCommandKeyIsDown(bool down);
    void setControlKeyIsDown(bool down);
    void setOptionKeyIsDown(bool down);
    void setShiftKeyIsDown(bool down);

    // Sets Option, Command, Control and Shift, in that order, from Qt's modifiers.
    void setFromModifiers(Qt::KeyboardModifiers modifiers);

signals:
    void commandKeyIsDownChanged(bool down);
    void controlKeyIsDownChanged(bool down);
    void optionKeyIsDownChanged(bool down);
    void shiftKeyIsDownChanged(bool down);

private:
    KeyboardStateController() = default;

    bool m_command = false;
    bool m_control = false;
    bool m_option = false;
    bool m_shift = false;
};

// The application's event hook: on every press or release of a modifier key that
// reaches one of the application's windows it writes the modifiers the key leaves
// held into the shared record; the event then goes on unchanged. Installed on the
// application object.
class ModifierKeyFeeder : public QObject {
    Q_OBJECT
public:
    explicit ModifierKeyFeeder(QObject* parent = nullptr) : QObject(parent) {}
    // The modifiers held after the event, or no value when the event does not change them.
    static std::optional<Qt::KeyboardModifiers> modifiersAfter(const QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
