#include "common/services/remote/remote_services.h"

#include "common/services/public_store/itunes_service.h"
#include "common/services/ranking/ranking_service.h"
#include "common/services/tarvek/tarvek_service.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// A client is deleted on its own thread. One still held when the application
// object is gone (process exit) is left to the system.
template <class Client>
std::shared_ptr<Client> makeClient(const QUrl& baseUrl) {
    return std::shared_ptr<Client>(new Client(baseUrl), [](Client* client) {
        if (!client || !QCoreApplication::instance()) return;
        if (QThread::currentThread() == client->thread()) delete client;
        else client->deleteLater();
    });
}

}  // namespace

RemoteServices::RemoteServices(RemoteConfig config) : m_config(std::move(config)) {
    QString problem;
    // A refused address reaches no client: every request then fails as refused,
    // rather than going somewhere unsafe.
    QUrl serviceUrl = m_config.serviceUrl;
    if (!RemoteConfig::acceptsServiceUrl(serviceUrl, &problem)) {
        qWarning("The maker's service address %s is refused: %s", qPrintable(serviceUrl.toString()), qPrintable(problem));
        serviceUrl = QUrl();
    }
    m_service = makeClient<TarvekService>(serviceUrl);
    m_ranking = makeClient<TVKRankingService>(m_config.rankingUrl);
    m_lookup = makeClient<TVKITunesService>(m_config.publicStoreUrl);
}

RemoteServices::~RemoteServices() = default;

TVKCompetitiveProduct::ProductInfoLookup RemoteServices::competitorLookup() const {
    return TVKITunesService::competitorLookup(m_lookup);
}
