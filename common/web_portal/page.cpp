/*
 * Recognises the portal's pages by text they contain and acts on them through scripts run in the
 * scraper's web view. Signing in first compares the page and its password form with the portal's
 * configured addresses and goes on only when both match; the script then fills the form and
 * submits it to the address that was checked. Signing out and the search for error pages go
 * through the same scraper, which collects the errors. Reading or acting on a page needs a scraper
 * that is not null; construction and the halt check do not.
 */
#include "common/web_portal/page.h"

#include "common/web_portal/connect_web_scraper.h"
#include "common/web_portal/web_scraper.h"
#include "platform/net/http_request.h"
#include "platform/web/portal_web_view.h"

#include <QtDebug>

void Page::process() { m_scraper->finished(); }

Page::Page(WebScraper* scraper) : m_scraper(scraper), m_link(scraper ? scraper->link() : nullptr) {}

// Without a link only the page's own flag counts. With one, a severed link halts the work too,
// even if nobody set the flag.
bool Page::progressHalted() const { return m_progressHalted.load() || (m_link && m_link->severed()); }

// The cast is unchecked: a ConnectPage has to be built with a ConnectWebScraper, or doLogin's
// reading of the user name and password through it is undefined behaviour.
ConnectWebScraper* ConnectPage::connectScraper() const { return static_cast<ConnectWebScraper*>(scraper()); }

bool ConnectPage::isHomePage() { return scraper()->pageContainsLink(QStringLiteral("Sales and Trends")); }

// Both names must occur. They are the names by which doLogin finds the elements, so the two places
// have to change together.
bool ConnectPage::isLoginPage() {
    return scraper()->pageContainsText(QStringLiteral("theAccountName")) &&
           scraper()->pageContainsText(QStringLiteral("theAccountPW"));
}

void ConnectPage::loadLoginPage() { scraper()->loadPage(scraper()->settings().connectPortalAddress); }

namespace {

// The address is one of the portal's own (scheme, host and port) and safe for a
// password: https, or http to a loopback host.
bool isPortalAddress(const PortalSettings& settings, const QUrl& url) {
    // Tested first, so an address that is not acceptable is refused even when a configured address
    // has the same origin.
    if (!platform::net::acceptsSecureUrl(url)) return false;
    // One match among the three is enough. An address left unset is passed over, so it cannot
    // match a url that has no host either.
    for (const QUrl& own : {settings.connectPortalAddress, settings.reportingSiteAddress, settings.adPortalAddress})
        if (own.isValid() && !own.host().isEmpty() && platform::net::isSameOrigin(own, url)) return true;
    return false;
}

}  // namespace

// The password is typed only into a page of the portal's own, and only into a form
// that sends it to the portal's own address; the form's address is then fixed,
// so a script of the page cannot send it elsewhere after the check.
bool ConnectPage::signInFormIsThePortals(QUrl* action) {
    WebScraper* s = scraper();
    const QUrl page = s->webView().url();
    // The action is resolved against the document's base: with a base path of /a/login, an action
    // of "send" becomes /a/send. No password field, or one outside a form, yields an empty string.
    const QString target =
        s->stringFromScript(QStringLiteral("(function(){var p=document.getElementsByName('theAccountPW')[0];var f=p&&p.form;"
                                           "return f?String(new URL(f.getAttribute('action')||'',document.baseURI)):'';})()"));
    *action = QUrl(target);
    const PortalSettings& settings = s->settings();
    // Both have to pass: a portal page could hold a form that posts elsewhere, and a foreign page
    // one that posts to the portal.
    if (isPortalAddress(settings, page) && isPortalAddress(settings, *action)) return true;
    // The message names the page if that is the foreign one, otherwise the form's target. User
    // info and query are cut off because they can carry credentials or session values.
    const QString where = isPortalAddress(settings, page) ? action->toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)
                                                          : page.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    qWarning().noquote() << QStringLiteral("The sign-in form at %1 would send the password to %2; it is not filled in")
                                .arg(page.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery),
                                     action->toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    s->addError(platform::Error(),
                QStringLiteral("The sign-in page is not the portal's own (%1), so Tarvek did not enter the password. %2")
                    .arg(where.isEmpty() ? QStringLiteral("no address") : where, settings.supportSentence()));
    return false;
}

// The arg() call with several arguments fills the markers in one pass, so a password that happens
// to contain %1 stays as it is. The submit waits in a zero timeout so that the script can return
// its result before the page is left.
void ConnectPage::doLogin() {
    QUrl action;
    if (!signInFormIsThePortals(&action)) return;
    // The values travel as escaped string literals assigned to the elements'
    // value: no character of them can end the literal or reach the markup.
    const QString script = QStringLiteral(
                               "(function(){var n=document.getElementsByName('theAccountName')[0];"
                               "var p=document.getElementsByName('theAccountPW')[0];"
                               "if(!n||!p||!p.form)return false;var f=p.form;f.action=%3;f.method='post';"
                               "n.value=%1;p.value=%2;setTimeout(function(){f.action=%3;f.submit();},0);return true;})()")
                               .arg(WebScraper::scriptStringLiteral(connectScraper()->userName()),
                                    WebScraper::scriptStringLiteral(connectScraper()->password()),
                                    WebScraper::scriptStringLiteral(action.toString(QUrl::FullyEncoded)));
    platform::Error error;
    // False comes back when a field or the form is gone by now. True means only that the submit
    // was scheduled, not that the portal accepted the sign-in.
    if (!scraper()->safelyRunBoolScript(script, &error)) {
        // The script's own text holds the password: the error names only what failed.
        scraper()->addScriptingError(
            platform::Error::make(kTarvekConnectionErrorDomain, 0, QStringLiteral("The sign-in form could not be filled in.")));
    }
}

void ConnectPage::logout() {
    WebScraper* s = scraper();
    // The sign-out form goes by one of two names, and the text found decides which one the script
    // looks up. The trailing true is the script's value, returned before the delayed submit runs.
    if (s->pageContainsText(QStringLiteral("signOutForm"))) {
        s->runBoolScript(
            QStringLiteral("var f=document.getElementsByName('signOutForm')[0]; setTimeout(function(){f.submit();},0); true"));
    } else if (s->pageContainsText(QStringLiteral("SignOutFrm"))) {
        s->runBoolScript(
            QStringLiteral("var f=document.getElementsByName('SignOutFrm')[0]; setTimeout(function(){f.submit();},0); true"));
    } else if (!s->progressHalted()) {
        s->addError(platform::Error(), QStringLiteral("Existing iTunes Connect session found, but Tarvek was unable to "
                                                      "log out and start a new session."));
    }
}

// Looks for a different wording than checkForSessionTimeoutWithError and passes no error out, so a
// caller cannot tell a failed read from a missing text.
bool ConnectPage::hasSessionExpired() { return scraper()->pageContainsText(QStringLiteral("Your session has timed out")); }

bool ConnectPage::checkForSessionTimeoutWithError(platform::Error* error) {
    return scraper()->pageContainsText(QStringLiteral("Session Time Out"), error);
}

bool ConnectPage::checkForServiceNotAvailableWithError(platform::Error* error) {
    return scraper()->pageContainsText(QStringLiteral("not available"), error);
}

bool ConnectPage::checkForDatabaseErrorWithError(platform::Error* error) {
    return scraper()->pageContainsText(QStringLiteral("Error in Data Base"), error);
}

// Tries the checks in table order and stops at the first hit, so a call reports one error at most.
// True means the error has already been added to the scraper.
bool ConnectPage::checkForBadConnectPage() {
    struct Check {
        bool (ConnectPage::*test)(platform::Error*);
        const char* message;
    };
    static const Check checks[] = {
        {&ConnectPage::checkForSessionTimeoutWithError, "Your Connect session has timed out.  Please try again."},
        {&ConnectPage::checkForServiceNotAvailableWithError,
         "The Connect service is temporarily unavailable.  Please try again later."},
        {&ConnectPage::checkForDatabaseErrorWithError,
         "The Connect service has experienced a database error.  Please try again later."},
    };
    for (const Check& check : checks) {
        platform::Error error;
        const bool found = (this->*check.test)(&error);
        // A page that could not be read counts as bad. This comes before the look at found, which
        // says nothing reliable after a failure.
        if (error) {
            scraper()->addScriptingError(error);
            return true;
        }
        if (found) {
            scraper()->addError(platform::Error(), QString::fromUtf8(check.message));
            return true;
        }
    }
    return false;
}
