/*
 * Takes a run from the sign-in form to the home page as a chain of page objects. process() of the
 * current page looks at what the web view shows and then either starts a load, which brings it
 * back later, or hands over to the next page object. The usual path is LoginPage,
 * AgreementUpdateIntroPage, HomePage and IADPage, with the licence and thank-you pages between
 * when the portal shows them. Progress within a page lives in its own flags, while the relogin
 * flag lives in the scraper because it must outlast the page objects.
 */
#include "common/web_portal/login_pages.h"

#include "common/web_portal/connect_web_scraper.h"
#include "common/web_portal/iad_page.h"
#include "common/web_portal/sales_pages.h"

namespace {

struct FailureText {
    const char* pageText;
    const char* message;
};
// Searched from the top, and the first text found on the page decides the message.
const FailureText kFailureTexts[] = {
    {"password was entered incorrectly", "Login or password incorrect"},
    {"The Apple ID specified does not exist", "User ID does not exist"},
    {"This Apple ID has been disabled for security reasons", "User ID disabled for security reasons"},
};

}  // namespace

// --- LoginPage ---

void LoginPage::process() {
    // Goes through three stages on successive loads: fetch the form, fill it in, judge the answer.
    // Each flag is set before the action that causes the next load, so that load finds the right
    // stage.
    WebScraper* s = scraper();
    s->makeProgressIndeterminateWithMessage(QStringLiteral("Logging in..."));
    if (!m_hasLoadedPage) {
        if (s->settings().bypassMainPage) {
            bypassMainPage();
            return;
        }
        m_hasLoadedPage = true;
        loadLoginPage();
        return;
    }
    // No sign-in form before the first attempt means a holiday page or a session still open.
    if (!m_loginAttempted) {
        if (!isLoginPage()) {
            if (s->progressHalted()) return;
            if (s->pageContainsText(QStringLiteral("closed-holiday-bg"))) {
                bypassMainPage();
                return;
            }
            // A session left open: sign out; that page's load brings us back to the start.
            m_hasLoadedPage = false;
            logout();
            return;
        }
        // Set before the form is sent: the next load is then read as the portal's answer and the
        // form is not filled in twice.
        m_loginAttempted = true;
        closeSession();
        login();
        return;
    }
    // Checked ahead of progressHalted(), so a rejected password reaches the delegate with its own
    // message.
    if (loginFailed()) {
        s->authenticationFailedWithMessage(authenticationFailureMessage());
        return;
    }
    if (s->progressHalted()) return;
    s->authenticationSuccessful();
    s->setCurrentPageAndContinue(std::make_shared<AgreementUpdateIntroPage>(s));
}

void LoginPage::login() {
    if (!isLoginPage()) {
        scraper()->presentWrongPageErrorToUserForPage(QStringLiteral("Login"));
        return;
    }
    doLogin();
}

// Goes straight to the sales reports' own sign-in. The holiday flag is set for the settings'
// bypass as well, so it doesn't prove that the portal is closed.
void LoginPage::bypassMainPage() {
    connectScraper()->closedForTheHolidays = true;
    scraper()->setCurrentPageAndContinue(std::make_shared<SalesReportLoginPage>(scraper()));
}

// Until the form has been requested, and again after a sign-out, the page shown isn't this
// object's own, so its errors are ignored.
bool LoginPage::checkForPageErrors() { return m_hasLoadedPage && ConnectPage::checkForPageErrors(); }

bool LoginPage::loginFailed() { return !authenticationFailureMessage().isNull(); }

QString LoginPage::authenticationFailureMessage() {
    for (const FailureText& text : kFailureTexts)
        if (scraper()->pageContainsText(QString::fromUtf8(text.pageText))) return QString::fromUtf8(text.message);
    return QString();
}

// --- Agreements ---

bool AbstractAgreementPage::isAgreementPage() {
    // The word alone isn't enough: a page that also links to Sales and Trends is not treated as an
    // agreement.
    return (scraper()->pageContainsText(QStringLiteral("agreement")) ||
            scraper()->pageContainsText(QStringLiteral("Agreement"))) &&
           !scraper()->pageContainsLink(QStringLiteral("Sales and Trends"));
}

// Shared frame of the agreement pages: sign in again at most once per page object, let the
// subclass handle an agreement, and otherwise go on to the home page.
void AbstractAgreementPage::process() {
    WebScraper* s = scraper();
    if (isLoginPage() && !m_hasTriedRelogin) {
        m_hasTriedRelogin = true;
        doLogin();
        return;
    }
    if (s->progressHalted()) return;
    if (isAgreementPage()) {
        processAgreementPage();
        return;
    }
    if (s->progressHalted()) return;
    s->setCurrentPageAndContinue(std::make_shared<HomePage>(s));
}

void AbstractAgreementPage::continueIfPossible() {
    WebScraper* s = scraper();
    platform::Error error;
    // Reads the address behind the page's action button and loads it directly. If there is no
    // button, the script fails or the address is empty, and the user is asked to finish the step
    // by hand.
    const std::optional<QVariant> address =
        s->safelyRunScript(QStringLiteral("$$('.customActionButton')[0].up('a').href"), &error);
    if (address && !address->toString().isEmpty()) {
        s->loadPage(QUrl(address->toString()));
        return;
    }
    s->addError(platform::Error(),
                QStringLiteral("Tarvek found a license agreement or development program update. Please log in to "
                               "iTunes Connect manually and follow the steps outlined there. If you've already gone "
                               "through this update and are still experiencing this error, try clearing your browser "
                               "cache. %1")
                    .arg(s->settings().supportSentence(QStringLiteral("Please contact %1 if the issue persists."))));
}

void AbstractAgreementPage::presentAgreementWarningToUser() {
    // Suppression silences just the warning; the callers still go on with continueIfPossible().
    // The monthly report page uses it when it sends the run through these pages.
    if (m_suppressWarnings) return;
    scraper()->addWarning(
        QStringLiteral("New License Agreement"),
        QStringLiteral("Tarvek found a new license agreement. Please log in to iTunes Connect manually and agree to "
                       "it. If you've agreed and are still seeing this warning, try clearing your browser cache. %1")
            .arg(scraper()->settings().supportSentence()));
}

void AbstractAgreementPage::presentTaxFormWarningToUser() {
    if (m_suppressWarnings) return;
    scraper()->addWarning(
        QStringLiteral("New Tax Form Update"),
        QStringLiteral("Tarvek found an iPhone Developer Tax Form Update. Please log in to iTunes Connect manually and "
                       "follow the steps to update your tax forms. If you've already gone through this update and "
                       "are still seeing this warning, try clearing your browser cache. %1")
            .arg(scraper()->settings().supportSentence()));
}

void AgreementUpdateIntroPage::processAgreementPage() {
    WebScraper* s = scraper();
    // The order of the tests matters. "Developer Advertising Services Agreement Update" contains
    // "Agreement Update", so it passes the second test and is caught by the third; a page without
    // "Agreement Update" goes to the licence page, which examines the same content.
    if (s->pageContainsText(QStringLiteral("Tax Form Update Required"))) {
        presentTaxFormWarningToUser();
        continueIfPossible();
    } else if (!s->pageContainsText(QStringLiteral("Agreement Update"))) {
        if (s->progressHalted()) return;
        s->setCurrentPageAndContinue(std::make_shared<AgreementLicensePage>(s, suppressWarnings()));
    } else if (s->pageContainsText(QStringLiteral("developer information update currently in process")) ||
               s->pageContainsText(QStringLiteral("Developer Advertising Services Agreement Update"))) {
        continueIfPossible();
    } else if (s->pageContainsText(QStringLiteral("mainForm"))) {
        // The click is put off with a zero timeout, so the script returns its result before the
        // page starts to leave.
        s->runBoolScript(QStringLiteral("var b=$$('input[type=image]')[0]; setTimeout(function(){b.click();},0); true"));
    } else if (!s->progressHalted()) {
        presentAgreementWarningToUser();
        continueIfPossible();
    }
}

void AgreementLicensePage::processAgreementPage() {
    WebScraper* s = scraper();
    // The licence is not accepted on the user's behalf: the warning is raised and the run tries
    // the page's own button to get past it.
    if (s->pageContainsText(QStringLiteral("I have read and agree"))) {
        presentAgreementWarningToUser();
        continueIfPossible();
    } else if (!s->progressHalted()) {
        s->setCurrentPageAndContinue(std::make_shared<AgreementThanksPage>(s, suppressWarnings()));
    }
}

void AgreementThanksPage::processAgreementPage() {
    WebScraper* s = scraper();
    // A finished update is closed by clicking the second input of the page; other content is
    // treated as an agreement the user must see.
    if (s->pageContainsText(QStringLiteral("Thank you")) && s->pageContainsText(QStringLiteral("Done")) &&
        s->pageContainsText(QStringLiteral("Thank"))) {
        s->runBoolScript(QStringLiteral("var b=$$('input')[1]; setTimeout(function(){b.click();},0); true"));
    } else if (!s->progressHalted()) {
        presentAgreementWarningToUser();
        continueIfPossible();
    }
}

// --- HomePage ---

void HomePage::process() {
    ConnectWebScraper* s = connectScraper();
    // The portal is loaded once, and not at all if the home page is already showing.
    if (!m_hasLoadedHomePage && !isHomePage()) {
        if (s->progressHalted()) return;
        m_hasLoadedHomePage = true;
        s->loadPage(s->settings().connectPortalAddress);
        return;
    }
    // LoginPage leads to a new HomePage with fresh members, so the attempt is remembered in the
    // scraper. Without that, a session that never holds would send the run round in circles.
    if (isLoginPage() && !s->triedToRelogin) {
        s->triedToRelogin = true;
        s->setCurrentPageAndContinue(std::make_shared<LoginPage>(s));
        return;
    }
    if (s->progressHalted()) return;
    if (!isHomePage()) {
        s->presentWrongPageErrorToUserForPage(QStringLiteral("Home"));
        return;
    }
    m_hasLoadedHomePage = true;
    s->setCurrentPageAndContinue(std::make_shared<IADPage>(s));
}

QString HomePage::getMonthlyReportPageAddress() {
    return scraper()->getAddressForLinkContaining(QStringLiteral("Financial Reports"));
}

bool HomePage::hasMonthlyFinancialReportModule() {
    return scraper()->pageContainsLink(QStringLiteral("Payments and Financial Reports"));
}
