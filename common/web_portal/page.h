#pragma once
// The page objects of the driver: each recognises the page shown by its text and
// acts on it through scripts. Page is the base; ConnectPage adds what every page
// of the developer portal shares (sign-in, sign-out, the portal's error pages).

#include "platform/foundation/error.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>

namespace platform::store {
class ManagedObjectContext;
}

class WebScraper;
class ConnectWebScraper;
class ScraperLink;

class Page : public std::enable_shared_from_this<Page> {
public:
    using ContextPtr = std::shared_ptr<platform::store::ManagedObjectContext>;

    // The scraper may be null (a page checked on its own).
    explicit Page(WebScraper* scraper);
    virtual ~Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // Acts on the page shown; the base ends the run.
    virtual void process();
    virtual bool checkForPageErrors() { return false; }
    // When the run stops.
    virtual void cleanup() {}

    // Polled by the page's background work; set from the main thread, and YES once
    // the scraper is gone.
    bool progressHalted() const;
    void setProgressHalted(bool halted) { m_progressHalted.store(halted); }
    // Main thread (background work may pass it on only into work it gives to link()).
    WebScraper* scraper() const { return m_scraper; }
    // What background work uses of the scraper: its settings, its requests, the main
    // thread while it lives.
    const std::shared_ptr<ScraperLink>& link() const { return m_link; }
    const ContextPtr& mainContext() const { return m_mainContext; }
    void setMainContext(ContextPtr context) { m_mainContext = std::move(context); }

private:
    std::atomic<bool> m_progressHalted{false};
    WebScraper* m_scraper;
    std::shared_ptr<ScraperLink> m_link;
    ContextPtr m_mainContext;
};

class ConnectPage : public Page {
public:
    using Page::Page;

    ConnectWebScraper* connectScraper() const;

    bool isHomePage();
    bool isLoginPage();
    bool needsRelogin() { return isLoginPage(); }
    void loadLoginPage();
    // Enters the scraper's user name and password into the sign-in fields (as
    // values set on the elements, never as script text) and submits the form, only
    // when the page and the form's address are the portal's own (https, or http to
    // a loopback host); otherwise the run ends with an error and nothing is typed.
    void doLogin();
    virtual void closeSession() {}
    void logout();
    bool hasSessionExpired();
    bool checkForSessionTimeoutWithError(platform::Error* error);
    bool checkForServiceNotAvailableWithError(platform::Error* error);
    bool checkForDatabaseErrorWithError(platform::Error* error);
    bool checkForBadConnectPage();
    bool checkForPageErrors() override { return checkForBadConnectPage(); }

private:
    bool signInFormIsThePortals(QUrl* action);
};
