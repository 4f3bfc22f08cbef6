#pragma once
// The flat push button of the dialogs: a light rounded face with a grey outline and a
// dark title, half transparent when disabled. Main thread only.

#include <QPushButton>

class TVKModalDialogButton : public QPushButton {
    Q_OBJECT
public:
    explicit TVKModalDialogButton(const QString& title, QWidget* parent = nullptr);

    QFont titleFont() const;
    QColor titleColor() const;
    // The title's width + 40 by 29.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
