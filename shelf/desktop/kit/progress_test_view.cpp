/*
 * Wires ordinary input controls to an activity button and an activity indicator so their states
 * can be tried by hand. The constructor builds the widgets, lays them out in a grid and connects
 * each control to a handler, which passes the value straight on and keeps no copy. The slider, the
 * two boxes and the style menu reach both widgets, while the run button changes only the activity
 * button.
 */
#include "shelf/desktop/kit/progress_test_view.h"

#include "desktop/kit/activity_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QPushButton>
#include <QSlider>

TVKProgressTestView::TVKProgressTestView(QWidget* parent)
    : QWidget(parent),
      m_progressButton(new TVKActivityButton(QStringLiteral("Download"), this)),
      m_progressIndicator(new TVKActivityIndicator(this)),
      m_slider(new QSlider(Qt::Horizontal, this)),
      m_inProgressBox(new QCheckBox(QStringLiteral("In progress"), this)),
      m_indeterminateBox(new QCheckBox(QStringLiteral("Indeterminate"), this)),
      m_styleMenu(new QComboBox(this)),
      m_runButton(new QPushButton(QStringLiteral("Run"), this)) {
    // The slider counts in whole steps, and its connection below divides by 100, so position 25
    // arrives as a progress of 0.25.
    m_slider->setRange(0, 100);
    // The order matters, because the entry's index is passed on as the style number: Normal is 0,
    // Light 1 and Other 2.
    m_styleMenu->addItems({QStringLiteral("Normal"), QStringLiteral("Light"), QStringLiteral("Other")});
    m_progressButton->setMinimumSize(120, 24);
    m_progressIndicator->setMinimumSize(160, 20);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_progressButton, 0, 0);
    grid->addWidget(m_runButton, 0, 1);
    grid->addWidget(m_progressIndicator, 1, 0, 1, 2);
    grid->addWidget(m_slider, 2, 0, 1, 2);
    grid->addWidget(m_inProgressBox, 3, 0);
    grid->addWidget(m_indeterminateBox, 3, 1);
    grid->addWidget(m_styleMenu, 4, 0, 1, 2);

    // Connected after the menu is filled, since adding the first entry moves its current index
    // from -1 to 0 and would already call takeStyle.
    connect(m_runButton, &QAbstractButton::clicked, this, &TVKProgressTestView::runProgressTest);
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { takeSliderValue(value / 100.0); });
    connect(m_inProgressBox, &QCheckBox::toggled, this, &TVKProgressTestView::takeInProgress);
    connect(m_indeterminateBox, &QCheckBox::toggled, this, &TVKProgressTestView::takeIndeterminate);
    connect(m_styleMenu, &QComboBox::currentIndexChanged, this, &TVKProgressTestView::takeStyle);
}

void TVKProgressTestView::runProgressTest() {
    // Set directly on the button, so the slider and the boxes stay where they were, and the next
    // slider move replaces the 0.5.
    m_progressButton->setInProgress(true);
    m_progressButton->setProgress(0.5);
}

void TVKProgressTestView::takeSliderValue(double value) {
    m_progressButton->setProgress(value);
    m_progressIndicator->setProgress(value);
}

void TVKProgressTestView::takeInProgress(bool on) {
    m_progressButton->setInProgress(on);
    m_progressIndicator->setInProgress(on);
}

void TVKProgressTestView::takeIndeterminate(bool on) {
    m_progressButton->setIndeterminateProgress(on);
    m_progressIndicator->setIndeterminateProgress(on);
}

void TVKProgressTestView::takeStyle(int index) {
    m_progressButton->setStyle(index);
    m_progressIndicator->setStyle(index);
}
