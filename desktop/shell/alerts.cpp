/*
 * Shows alerts and errors as message boxes and hands the index of the pressed button to a
 * callback. Boxes that belong to a window go through a queue owned by that window; a box without
 * one opens on its own and blocks the whole application. When a preset answer is set, no box is
 * made: the alert is recorded and the callback gets the preset number.
 */
#include "desktop/shell/alerts.h"

#include "platform/ui/sheet_queue.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtDebug>

namespace {

// The queue is found again by this object name, so lookup and creation must use the same one.
const QString kQueueName = QStringLiteral("TVKAlertQueue");

// The window's own queue of alerts, made with its first alert.
platform::SheetQueue* alertQueue(QWidget* window) {
    if (!window) return nullptr;
    // Only direct children are searched, so a queue belonging to a window nested inside this one
    // is not taken by mistake.
    auto* queue = window->findChild<platform::SheetQueue*>(kQueueName, Qt::FindDirectChildrenOnly);
    if (!queue) {
        queue = new platform::SheetQueue(window);
        queue->setObjectName(kQueueName);
        queue->setWindow(window);
    }
    return queue;
}

QMessageBox::Icon iconOf(Alert::Style style) {
    switch (style) {
        case Alert::Style::Critical:
            return QMessageBox::Critical;
        case Alert::Style::Informational:
            return QMessageBox::Information;
        case Alert::Style::Warning:
            break;
    }
    return QMessageBox::Warning;
}

}  // namespace

Alert Alert::fromError(const platform::Error& error) {
    Alert alert;
    alert.message = error.localizedDescription();
    alert.information = error.localizedFailureReason();
    // The recovery suggestion is only a fallback and is dropped when the error gives a failure
    // reason.
    if (alert.information.isEmpty())
        alert.information = error.userInfo().value(QStringLiteral("NSLocalizedRecoverySuggestion")).toString();
    alert.name = QStringLiteral("ErrorAlert");
    return alert;
}

void Alerts::show(QWidget* anchor, const Alert& alert, Answer answer) {
    if (m_answer) {
        m_recorded.append(alert);
        const int button = *m_answer;
        // Runs from the event loop, so the callback never fires inside show(). The number is
        // copied, so changing the preset before then has no effect on this answer.
        QTimer::singleShot(0, qApp, [answer = std::move(answer), button] {
            if (answer) answer(button);
        });
        return;
    }
    // Taking the top-level window lets all widgets in it share one queue.
    QWidget* window = anchor ? anchor->window() : nullptr;
    auto* box = new QMessageBox(window);
    box->setObjectName(alert.name.isEmpty() ? QStringLiteral("Alert") : alert.name);
    box->setIcon(iconOf(alert.style));
    box->setWindowTitle(QCoreApplication::applicationName());
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.message);
    box->setInformativeText(alert.information);
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QObject::tr("OK")} : alert.buttons;
    // Kept in the order of the titles, because the answer is an index into this list whatever
    // order the platform lays the buttons out in.
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // Cancel counts only as the last of several titles: in {"Delete", "Cancel"} index 1
        // rejects and answers Escape, while a lone "Cancel" is an ordinary accepting button.
        const bool cancels = i > 0 && i == titles.size() - 1 && titles.at(i) == QObject::tr("Cancel");
        QPushButton* button = box->addButton(titles.at(i), cancels ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        button->setAccessibleName(titles.at(i));
        if (cancels) box->setEscapeButton(button);
        buttons.append(button);
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    if (titles.size() == 1) box->setEscapeButton(buttons.first());
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answer = std::move(answer)] {
        // The answer is -1 when the box finishes without a clicked button.
        if (answer) answer(int(buttons.indexOf(box->clickedButton())));
    });
    if (platform::SheetQueue* queue = alertQueue(window)) {
        queue->enqueue(box);
        return;
    }
    box->setWindowModality(Qt::ApplicationModal);
    box->open();
}

void Alerts::presentError(QWidget* anchor, const platform::Error& error) {
    if (error.isNull()) return;
    qWarning().noquote() << error.debugString();
    show(anchor, Alert::fromError(error));
}

QMessageBox* Alerts::shownOn(QWidget* window) {
    if (!window) return nullptr;
    // Boxes still waiting in the queue are children of the window too, so hidden ones are passed
    // over.
    for (auto* box : window->window()->findChildren<QMessageBox*>())
        if (box->isVisible()) return box;
    return nullptr;
}
