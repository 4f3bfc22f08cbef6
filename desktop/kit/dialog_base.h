#pragma once
// The base of the application's small dialogs. A subclass builds its window's
// contents; the base shows the window as a sheet through the application's
// one-sheet-at-a-time queue (the functions it is given), or, when isDialog is set,
// as an application-modal window opened without a nested event loop.
//
// show and hide are idempotent. A sheet can also end without hide: the queue ends
// it through its cancel path when another sheet displaces it, and Escape rejects
// it. Either way the dialog hears it as its own cancel (cancelled()), so its owner
// is never left waiting and the dialog can be shown again. Main thread.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>


// How a dialog reaches the application's sheets (desktop/app fills it from the
// application delegate). Without showSheet a sheet is shown as a window-modal
// dialog of no window; without hideSheet it is simply hidden.
struct DialogPresenter {
    std::function<void(QDialog*)> showSheet;
    std::function<void(QDialog*)> hideSheet;
};

class KXDialogController : public QObject {
    Q_OBJECT
public:
    explicit KXDialogController(DialogPresenter presenter, QObject* parent = nullptr);
    ~KXDialogController() override;

    // The layout's name; the window's object name.
    virtual QString nibName() const = 0;

    bool showing() const { return m_showing; }
    bool isDialog() const { return m_isDialog; }
    void setIsDialog(bool dialog) { m_isDialog = dialog; }

    // The dialog's window, built on first use.
    QDialog* window();
    bool isViewLoaded() const { return !m_window.isNull(); }

    virtual void show();
    void hide();
    // The close button's action: hide.
    virtual void close() { hide(); }

signals:
    void showingChanged(bool showing);

protected:
    // Fills the freshly made window (layout, controls, texts).
    virtual void loadView(QDialog* window) = 0;
    // The window became the active window; once per activation.
    virtual void windowDidBecomeKey() {}
    // The sheet ended without hide (displaced by another sheet, Escape): the
    // dialog is already marked hidden. Subclasses run their cancel here.
    virtual void cancelled() {}
    const DialogPresenter& presenter() const { return m_presenter; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowFinished();
    void setShowing(bool showing);

    DialogPresenter m_presenter;
    QPointer<QDialog> m_window;
    bool m_showing = false;
    bool m_isDialog = false;
};
