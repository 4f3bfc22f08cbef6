#pragma once
// The clients of the remote services, made once from a RemoteConfig and shared
// by everything that talks to them: the maker's service (one queue of 5 requests
// for the whole application), the ranking server, the public store's lookup and
// the press kit on the configured picture folder. Made at start by the
// application (or by a test or tool on its fakes) and handed on; there is no
// process-wide instance.
//
// Make it on the main thread: the clients are objects of that thread, and are
// deleted there when the last holder lets go.

#include "common/model/tvk_competitive_product.h"
#include "common/services/public_store/press_kit.h"
#include "common/services/remote/remote_config.h"

#include <memory>

class TarvekService;
class TVKITunesService;
class TVKRankingService;

class RemoteServices {
public:
    explicit RemoteServices(RemoteConfig config);
    ~RemoteServices();
    RemoteServices(const RemoteServices&) = delete;
    RemoteServices& operator=(const RemoteServices&) = delete;

    const RemoteConfig& config() const { return m_config; }
    const std::shared_ptr<TarvekService>& service() const { return m_service; }
    const std::shared_ptr<TVKRankingService>& ranking() const { return m_ranking; }
    const std::shared_ptr<TVKITunesService>& lookup() const { return m_lookup; }
    PressKit pressKit() const { return PressKit(m_config.pressIconUrl); }
    // What a competitor's refresh asks the store through (on lookup()).
    TVKCompetitiveProduct::ProductInfoLookup competitorLookup() const;

private:
    RemoteConfig m_config;
    std::shared_ptr<TarvekService> m_service;
    std::shared_ptr<TVKRankingService> m_ranking;
    std::shared_ptr<TVKITunesService> m_lookup;
};

using RemoteServicesPtr = std::shared_ptr<const RemoteServices>;
