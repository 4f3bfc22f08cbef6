#pragma once
// Named notifications, delivered synchronously.
//
// A post reaches, in registration order, every observer that was registered when
// the post began and whose filters match; it runs them on the posting thread and
// returns after the last one. Observers filter by name (a null name hears every
// name) and by sender identity (a null sender hears every sender). The sender is
// only compared, never dereferenced.
//
// Callbacks may post, add observers and remove observers (their own included)
// without deadlock: no lock is held while a callback runs. An observer removed
// during a post is not called by that post if its turn has not come yet; an
// observer added during a post hears only later posts.
//
// Registration is thread-safe. Removal does not wait for a call already running
// on another thread; an observer whose callbacks can run on other threads must
// keep what they use alive on its own (capture shared state, not `this`).
//
// An exception thrown by a callback is logged and the remaining observers are
// still called; it never reaches the poster.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace platform {

struct Notification {
    QString name;
    QVariant object;  // the payload the notification is about
    const void* sender = nullptr;  // identity for filtering; may be null
    QVariantMap userInfo;
};

class NotificationCenter {
    struct State;

public:
    using Callback = std::function<void(const Notification&)>;

    // Keeps one registration alive; destroying or resetting it removes the observer.
    class Token {
    public:
        Token() = default;
        Token(Token&& other) noexcept;
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token();

        void reset();
        bool isActive() const;

    private:
        friend class NotificationCenter;
        Token(std::weak_ptr<State> state, quint64 id) : m_state(std::move(state)), m_id(id) {}
        std::weak_ptr<State> m_state;
        quint64 m_id = 0;
    };

    // The process-wide center; made on first use.
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();  // tokens that outlive the center become inert
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    [[nodiscard]] Token addObserver(const QString& name, const void* sender, Callback callback);
    [[nodiscard]] Token addObserver(const QString& name, Callback callback) {
        return addObserver(name, nullptr, std::move(callback));
    }

    void post(const Notification& notification);
    // Whether a post of this name from this sender would reach anyone, so a poster
    // can skip building a costly notification nobody hears.
    bool hasObservers(const QString& name, const void* sender = nullptr) const;
    void post(const QString& name, const void* sender = nullptr, const QVariant& object = QVariant(),
              const QVariantMap& userInfo = QVariantMap());

private:
    std::shared_ptr<State> m_state;
};

}  // namespace platform
