#include "platform/net/network_reachability.h"

#include <QNetworkInformation>

namespace platform::net {

namespace {

using Status = NetworkReachability::Status;

// A local or site-only network still has a route out as far as the system knows;
// a request that cannot get through fails on its own. Only a network the system
// knows to be down stops the automatic downloads.
Status statusOf(QNetworkInformation::Reachability reachability) {
    switch (reachability) {
        case QNetworkInformation::Reachability::Disconnected:
            return Status::NotReachable;
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
        case QNetworkInformation::Reachability::Online:
            return Status::Reachable;
        case QNetworkInformation::Reachability::Unknown:
            break;
    }
    return Status::Unknown;
}

// The backend that answers reachability: the platform's default, else any that can.
QNetworkInformation* reachabilityBackend() {
    const auto answersReachability = [] {
        QNetworkInformation* info = QNetworkInformation::instance();
        return info && info->supports(QNetworkInformation::Feature::Reachability);
    };
    if (answersReachability()) return QNetworkInformation::instance();
    // A backend once loaded stays for the process; another is loaded only when
    // this one cannot tell reachability.
    if (!QNetworkInformation::instance()) QNetworkInformation::loadDefaultBackend();
    if (!answersReachability()) QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    return answersReachability() ? QNetworkInformation::instance() : nullptr;
}

class SystemNetworkReachability : public NetworkReachability {
public:
    SystemNetworkReachability() {
        QNetworkInformation* info = reachabilityBackend();
        if (!info) return;  // Unknown for good, and never a change
        m_status = statusOf(info->reachability());
        connect(info, &QNetworkInformation::reachabilityChanged, this, [this](QNetworkInformation::Reachability reachability) {
            // Moves between kinds of reachable (local, site, online) are no change here.
            const Status status = statusOf(reachability);
            if (status == m_status) return;
            m_status = status;
            emit statusChanged(status);
        });
    }

    Status status() const override { return m_status; }

private:
    Status m_status = Status::Unknown;
};

}  // namespace

std::unique_ptr<NetworkReachability> NetworkReachability::system() { return std::make_unique<SystemNetworkReachability>(); }

}  // namespace platform::net
