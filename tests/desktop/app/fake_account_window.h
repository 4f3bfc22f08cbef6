/*
 * Keeps an account window's state in plain members so tests can run against AccountWindow. Some
 * members record what was called, such as reloads and shown, while endDate is set by the test to
 * choose what canSetEndDate answers.
 */
#pragma once
// An account window as the document keeps it, without a real window.

#include "desktop/shell/account_window.h"

#include <QUuid>
#include <QWidget>

#include <memory>
#include <utility>

namespace app_test {

class FakeWindow : public AccountWindow {
public:
    explicit FakeWindow(const platform::store::ObjectId& account, int* destroyed = nullptr)
        : m_account(account), m_destroyed(destroyed) {}
    ~FakeWindow() override {
        if (m_destroyed) ++*m_destroyed;
    }
    QString persistentId() const override { return m_id; }
    void setPersistentId(const QString& id) override { m_id = id; }
    platform::store::ObjectId connectAccountId() const override { return m_account; }
    void loadConnectAccountId(const platform::store::ObjectId& account) override { m_account = account; }
    void reloadData() override { ++reloads; }
    ManagedObjectContextPtr managedObjectContext() const override { return nullptr; }
    // Created on first request, so a test that never asks needs no QApplication. The fake keeps
    // ownership of the returned widget.
    QWidget* window() override {
        if (!m_widget) m_widget = std::make_unique<QWidget>();
        return m_widget.get();
    }
    void showWindow() override { shown = true; }
    // The flag is set before the signal goes out, so a second close, even from a connected slot,
    // emits nothing.
    void close() override {
        if (std::exchange(closed, true)) return;
        emit windowWillClose(this);
    }
    bool canSetEndDate() const override { return endDate; }

    QString m_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    platform::store::ObjectId m_account;
    std::unique_ptr<QWidget> m_widget;
    // Not owned; when given, the counter must outlive the window.
    int* m_destroyed = nullptr;
    int reloads = 0;
    bool shown = false, closed = false, endDate = false;
};

}  // namespace app_test
