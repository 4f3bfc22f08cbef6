#pragma once
// Whether the network can be reached, as the automatic downloads ask it. The system's
// answer comes from Qt's network information backend; tests use a reachability of
// their own. Main thread.

#include <QObject>

#include <memory>

namespace platform::net {

class NetworkReachability : public QObject {
    Q_OBJECT
public:
    enum class Status { Unknown, NotReachable, Reachable };

    using QObject::QObject;
    ~NetworkReachability() override = default;

    virtual Status status() const = 0;
    // Only a known unreachable network counts as not reachable.
    bool reachableOrUnknown() const { return status() != Status::NotReachable; }

    // The system's reachability (Qt's network information backend); Unknown when no
    // backend can be loaded.
    static std::unique_ptr<NetworkReachability> system();

signals:
    void statusChanged(platform::net::NetworkReachability::Status status);
};

// A reachability that answers what it is told.
class FixedNetworkReachability : public NetworkReachability {
    Q_OBJECT
public:
    explicit FixedNetworkReachability(Status status = Status::Reachable, QObject* parent = nullptr)
        : NetworkReachability(parent), m_status(status) {}
    Status status() const override { return m_status; }
    void setStatus(Status status) {
        if (status == m_status) return;
        m_status = status;
        emit statusChanged(status);
    }

private:
    Status m_status;
};

}  // namespace platform::net
