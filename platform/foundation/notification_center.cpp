/*
 * Registrations live in a State that the center shares with nobody but the weak pointers of its
 * tokens, so a token can end its registration without keeping the center alive. addObserver files
 * an entry under a rising id, and post copies the matching entries under the mutex and calls them
 * after letting it go. Removal erases the entry and then clears its active flag, which is what a
 * post already under way looks at, since its copy still holds the entry.
 */
#include "platform/foundation/notification_center.h"

#include <QDebug>

#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct Entry {
    QString name;
    const void* sender;
    NotificationCenter::Callback callback;
    // Atomic because post reads it and remove clears it without holding the mutex.
    std::atomic<bool> active{true};
};

}  // namespace

struct NotificationCenter::State {
    std::mutex mutex;
    // Starts at 1, so the id 0 of an empty token matches no entry.
    quint64 nextId = 1;
    // Ordered by id, which is registration order.
    std::map<quint64, std::shared_ptr<Entry>> entries;

    void remove(quint64 id) {
        // The last reference may destroy the callback and what it captured, such as another token
        // whose reset would lock this same mutex and deadlock.
        std::shared_ptr<Entry> removed;  // released outside the lock
        {
            std::lock_guard lock(mutex);
            auto it = entries.find(id);
            if (it == entries.end()) return;
            removed = std::move(it->second);
            entries.erase(it);
        }
        removed->active = false;
    }
};

NotificationCenter::Token::Token(Token&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0)) {}

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& other) noexcept {
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

NotificationCenter::Token::~Token() { reset(); }

void NotificationCenter::Token::reset() {
    // When the center is gone the weak pointer gives nothing and there is no entry left to remove.
    // A second reset finds nothing either.
    if (auto state = m_state.lock()) state->remove(m_id);
    m_state.reset();
    m_id = 0;
}

bool NotificationCenter::Token::isActive() const {
    auto state = m_state.lock();
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    return state->entries.count(m_id) != 0;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::NotificationCenter() : m_state(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const void* sender, Callback callback) {
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->sender = sender;
    entry->callback = std::move(callback);
    std::lock_guard lock(m_state->mutex);
    const quint64 id = m_state->nextId++;
    m_state->entries.emplace(id, std::move(entry));
    return Token(m_state, id);
}

void NotificationCenter::post(const Notification& notification) {
    // Snapshot the matching observers, then call them without the lock so that
    // callbacks may register, remove and post freely.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(m_state->mutex);
        for (const auto& [id, entry] : m_state->entries) {
            if (!entry->name.isNull() && entry->name != notification.name) continue;
            if (entry->sender && entry->sender != notification.sender) continue;
            targets.push_back(entry);
        }
    }
    for (const auto& entry : targets) {
        // Looked at just before each call, because an earlier callback or another thread may have
        // removed this observer since the snapshot.
        if (!entry->active) continue;
        try {
            entry->callback(notification);
        } catch (const std::exception& e) {
            qCritical("Observer of %s threw: %s", qPrintable(notification.name), e.what());
        } catch (...) {
            qCritical("Observer of %s threw an unknown exception", qPrintable(notification.name));
        }
    }
}

bool NotificationCenter::hasObservers(const QString& name, const void* sender) const {
    std::lock_guard lock(m_state->mutex);
    for (const auto& [id, entry] : m_state->entries) {
        if (!entry->name.isNull() && entry->name != name) continue;
        if (entry->sender && entry->sender != sender) continue;
        if (entry->active) return true;
    }
    return false;
}

void NotificationCenter::post(const QString& name, const void* sender, const QVariant& object, const QVariantMap& userInfo) {
    post(Notification{name, object, sender, userInfo});
}

}  // namespace platform
