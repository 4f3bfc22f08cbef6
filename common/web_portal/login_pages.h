/*
 * Declares page objects that are replaced as the run advances. LoginPage keeps its stage in two
 * flags; the agreement pages share one process() in their abstract base and differ in
 * processAgreementPage(), which runs when an agreement is showing.
 */
#pragma once
// Sign-in and the pages the portal may put between it and the home page:
// agreement updates, tax-form notices, thank-you pages.

#include "common/web_portal/page.h"

class LoginPage : public ConnectPage {
public:
    using ConnectPage::ConnectPage;
    void process() override;
    bool checkForPageErrors() override;
    bool loginFailed();
    // The message for the delegate, or a null text.
    QString authenticationFailureMessage();

private:
    void login();
    void bypassMainPage();

    // Cleared again when an open session is signed out, so the form is fetched anew.
    bool m_hasLoadedPage = false;
    bool m_loginAttempted = false;
};

class AbstractAgreementPage : public ConnectPage {
public:
    // The warning choice is fixed here and must be handed on when one agreement page creates the
    // next.
    AbstractAgreementPage(WebScraper* scraper, bool suppressWarnings = false)
        : ConnectPage(scraper), m_suppressWarnings(suppressWarnings) {}
    void process() override;
    bool isAgreementPage();

protected:
    virtual void processAgreementPage() = 0;
    void continueIfPossible();
    void presentAgreementWarningToUser();
    void presentTaxFormWarningToUser();
    bool suppressWarnings() const { return m_suppressWarnings; }

private:
    bool m_suppressWarnings;
    // Belongs to the object, so a following agreement page has an attempt of its own.
    bool m_hasTriedRelogin = false;
};

class AgreementUpdateIntroPage : public AbstractAgreementPage {
public:
    using AbstractAgreementPage::AbstractAgreementPage;

protected:
    void processAgreementPage() override;
};

class AgreementLicensePage : public AbstractAgreementPage {
public:
    using AbstractAgreementPage::AbstractAgreementPage;

protected:
    void processAgreementPage() override;
};

class AgreementThanksPage : public AbstractAgreementPage {
public:
    using AbstractAgreementPage::AbstractAgreementPage;

protected:
    void processAgreementPage() override;
};

class HomePage : public ConnectPage {
public:
    using ConnectPage::ConnectPage;
    void process() override;
    QString getMonthlyReportPageAddress();
    bool hasMonthlyFinancialReportModule();

private:
    bool m_hasLoadedHomePage = false;
};
