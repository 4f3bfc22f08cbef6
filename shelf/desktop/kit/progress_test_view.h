#pragma once
// A developer's panel that drives one activity button and one indicator from
// ordinary controls: run, a progress slider, in-progress and indeterminate boxes and
// a style menu. Nothing of the application makes one; the gallery shows it.

#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QSlider;
class TVKActivityButton;
class TVKActivityIndicator;

class TVKProgressTestView : public QWidget {
    Q_OBJECT
public:
    explicit TVKProgressTestView(QWidget* parent = nullptr);

    TVKActivityButton* progressButton() const { return m_progressButton; }
    TVKActivityIndicator* progressIndicator() const { return m_progressIndicator; }
    QSlider* slider() const { return m_slider; }
    QCheckBox* inProgressBox() const { return m_inProgressBox; }
    QCheckBox* indeterminateBox() const { return m_indeterminateBox; }
    QComboBox* styleMenu() const { return m_styleMenu; }
    QAbstractButton* runButton() const { return m_runButton; }

    // The button: in progress, half way.
    void runProgressTest();
    // The slider's value (0 to 1) to both.
    void takeSliderValue(double value);
    void takeInProgress(bool on);
    void takeIndeterminate(bool on);
    void takeStyle(int index);

private:
    TVKActivityButton* m_progressButton;
    TVKActivityIndicator* m_progressIndicator;
    QSlider* m_slider;
    QCheckBox* m_inProgressBox;
    QCheckBox* m_indeterminateBox;
    QComboBox* m_styleMenu;
    QAbstractButton* m_runButton;
};
