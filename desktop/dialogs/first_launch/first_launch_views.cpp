/*
 * Builds the content of the first-launch window and returns a struct of pointers to the widgets
 * that the stages fill. The pages lie hidden on top of each other in a container of fixed size,
 * above a bar with the help button, spinner and next button that they share. Labels come from one
 * helper, which finds the theme style for an outlet name, sets a fallback look and registers the
 * label under that name. The note views are left empty by build; the two functions at the end
 * write their text and links, so a stage calls them before its page is shown.
 */
#include "desktop/dialogs/first_launch/first_launch_views.h"

#include "desktop/dialogs/first_launch/first_launch_rules.h"
#include "desktop/kit/activity_button.h"
#include "desktop/kit/theme/colors.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/kit/themed_text_cells.h"
#include "desktop/dialogs/sign_in/login_sheet.h"
#include "desktop/support/view_helpers.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// The look of a label whose style the theme does not have.
struct Look {
    // The face name includes the weight, as in "Helvetica Neue Bold"; there is no separate bold
    // flag.
    QString face;
    double size;
    QColor color;
    // Used where the theme's style names no alignment. An AlignVCenter flag in it also makes
    // paintEvent centre the line in its row.
    Qt::Alignment alignment;
};

// Any name that matches no line, an empty one included, gets the form label look at the end. A new
// heading style therefore needs its own line here, or without the theme it is drawn small and
// right-aligned.
Look fallbackLook(const QString& style) {
    const QString regular = QStringLiteral("Helvetica Neue");
    const QString bold = QStringLiteral("Helvetica Neue Bold");
    const QColor ink = QColor::fromRgbF(0.22f, 0.22f, 0.24f);
    const QColor soft = QColor::fromRgbF(0.38f, 0.38f, 0.40f);
    if (style == QLatin1String("gettingStartedTitle")) return {bold, 22, ink, Qt::AlignHCenter};
    if (style == QLatin1String("gettingStartedDescription")) return {regular, 13, soft, Qt::AlignHCenter};
    if (style == QLatin1String("gettingStartedErrorLabel"))
        return {regular, 12, QColor::fromRgbF(0.72f, 0.12f, 0.08f), Qt::AlignHCenter};
    if (style == QLatin1String("gettingStartedProgressTitle")) return {bold, 20, ink, Qt::AlignHCenter};
    if (style == QLatin1String("gettingStartedProgressMessage")) return {regular, 13, soft, Qt::AlignHCenter};
    if (style == QLatin1String("getStartedTitle")) return {bold, 28, QColor::fromRgbF(0.56f, 0.22f, 0.0f), Qt::AlignHCenter};
    if (style == QLatin1String("getStartedDescription")) return {regular, 14, soft, Qt::AlignHCenter};
    return {bold, 12, soft, Qt::AlignRight | Qt::AlignVCenter};  // gettingStartedLabel
}

// A themed label that keeps the window's alignment where the theme's style gives none.
class FirstLaunchLabel : public TVKTextField {
public:
    FirstLaunchLabel(const QString& text, Qt::Alignment alignment, QWidget* parent)
        : TVKTextField(text, parent), m_alignment(alignment) {}

protected:
    // Paints the text itself: the style resolved for this rectangle comes first, and a font,
    // alignment or colour it lacks falls back to what styledLabel set on the widget.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const TextStyle style = drawnStyle(rect());
        const QFont font = style.font.value_or(this->font());
        const Qt::Alignment alignment = style.alignment.value_or(m_alignment);
        QRectF frame = rect();
        // One line of a form label sits in the middle of its row.
        if (m_alignment & Qt::AlignVCenter) {
            const double line = QFontMetricsF(font).height();
            frame.setTop(std::max(0.0, (frame.height() - line) / 2));
        }
        // The shadow is the same text shifted by its offset, and it is drawn first so that the
        // real text lands on top.
        if (style.shadow) {
            painter.setPen(style.shadow->color);
            tvk_drawTextTruncatingLastLine(painter, frame.translated(style.shadow->qtOffset()), text(), font, alignment);
        }
        painter.setPen(style.color.value_or(palette().color(QPalette::WindowText)));
        tvk_drawTextTruncatingLastLine(painter, frame, text(), font, alignment);
    }

private:
    Qt::Alignment m_alignment;
};

// Outlet names must be unique within the window: labels are registered by them, and a second
// insert under one name would replace the first label in the map.
TVKTextField* styledLabel(FirstLaunchViews& views, const QString& outlet, const QString& text, QWidget* parent, int height) {
    const QString style = first_launch::controlKeysToStyles().value(outlet);
    // An outlet without an entry in the table gives an empty style name, and so the form label
    // look.
    const Look look = fallbackLook(style);
    auto* label = new FirstLaunchLabel(text, look.alignment, parent);
    label->setFont(tvk_fontWithFace(look.face, look.size));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, look.color);
    label->setPalette(palette);
    label->setStyleName(style);
    // A reader reads what the label shows; the outlet name is only the label's own.
    label->setObjectName(outlet);
    // Form rows pass 0 and get 24; titles, descriptions and error lines pass their own height. As
    // it is fixed, a text that is too long is truncated instead of pushing the page down.
    label->setFixedHeight(height > 0 ? height : 24);
    views.labels.insert(outlet, label);
    return label;
}

QLineEdit* field(const QString& accessibleName, QWidget* parent, bool secret = false) {
    auto* edit = new QLineEdit(parent);
    edit->setAccessibleName(accessibleName);
    // The same width as the currency list, so that the controls of a form end on one line.
    edit->setFixedWidth(240);
    if (secret) edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QTextBrowser* noteView(const QString& accessibleName, QWidget* parent, int height) {
    auto* view = new QTextBrowser(parent);
    view->setAccessibleName(accessibleName);
    view->setFrameShape(QFrame::NoFrame);
    // The browser would otherwise load the target in place of the note. With this off a click is
    // only reported through anchorClicked.
    view->setOpenLinks(false);
    // With no scroll bars, a text that needs more than the fixed height is not all in view; a
    // longer note needs a larger height from its caller.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the grey of the window show behind the text instead of a white box.
    view->viewport()->setAutoFillBackground(false);
    view->setFixedHeight(height);
    // Qt's default margin would take room from views as low as 20 and could clip their single
    // line.
    view->document()->setDocumentMargin(0);
    return view;
}

// The container has no layout, so each page is placed by hand over the same rectangle. They
// overlap, which is why each starts hidden and only one should be shown at a time.
QWidget* stageView(QWidget* container, const QString& name) {
    auto* view = new QWidget(container);
    view->setObjectName(name);
    view->setGeometry(0, 0, FirstLaunchViews::kContentWidth, FirstLaunchViews::kContentHeight);
    view->hide();
    return view;
}

// A form row: the styled label at the right of its column, then the control.
void addRow(QFormLayout* form, TVKTextField* label, QWidget* control) {
    // A fixed label column keeps the forms of the different pages aligned: a row is 170 + 12
    // spacing + 240 control = 422 wide.
    label->setFixedWidth(170);
    form->addRow(label, control);
}

// The layout has no parent yet; the page's addLayout takes it over, so each form made here has to
// be added to a page.
QFormLayout* makeForm() {
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignHCenter | Qt::AlignTop);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(9);
    return form;
}

QVBoxLayout* pageLayout(QWidget* view) {
    // Constructing the layout with the view installs it there, so this may be called only once for
    // a page.
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(36, 26, 36, 12);
    layout->setSpacing(10);
    return layout;
}

}  // namespace

// Qt owns the widgets through their parents, up to the window; the returned struct only points at
// them and must not be used once the window is gone.
FirstLaunchViews FirstLaunchViews::build(QMainWindow* window) {
    FirstLaunchViews v;
    auto* central = new QWidget(window);
    central->setObjectName(QStringLiteral("FirstLaunchContent"));
    // Without this the Window colour set below would not be painted, as a child widget normally
    // lets its parent show through.
    central->setAutoFillBackground(true);
    QPalette palette = central->palette();
    palette.setColor(QPalette::Window, QColor(236, 236, 238));
    central->setPalette(palette);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    v.containerView = new QWidget(central);
    v.containerView->setObjectName(QStringLiteral("containerView"));
    // The same constants as in stageView, so a page fills the container exactly and the window
    // keeps its size from page to page.
    v.containerView->setFixedSize(kContentWidth, kContentHeight);
    outer->addWidget(v.containerView);

    // Sign-up.
    v.signInView = stageView(v.containerView, QStringLiteral("signInView"));
    {
        QVBoxLayout* page = pageLayout(v.signInView);
        page->addWidget(styledLabel(v, QStringLiteral("tarvekViewTitle"),
                                    QStringLiteral("Create Your ") + login_sheet::kSiteName + QStringLiteral(" Account"),
                                    v.signInView, 30));
        page->addWidget(
            styledLabel(v, QStringLiteral("tarvekViewDescription"),
                        login_sheet::kSiteName + QStringLiteral(" downloads your reports every day and keeps them ready for "
                                                                "you. Signing up is free."),
                        v.signInView, 36));
        QFormLayout* form = makeForm();
        // The controls are created in the order of their rows, because Qt's default tab order
        // follows creation.
        v.signUpEmailField = field(QStringLiteral("Email"), v.signInView);
        v.signUpPasswordField = field(QStringLiteral("Password"), v.signInView, true);
        v.signUpConfirmField = field(QStringLiteral("Confirm Password"), v.signInView, true);
        v.currencyList = new QComboBox(v.signInView);
        v.currencyList->setAccessibleName(QStringLiteral("Preferred Currency"));
        v.currencyList->setFixedWidth(240);
        addRow(form, styledLabel(v, QStringLiteral("accountNameLabel"), QStringLiteral("Email:"), v.signInView, 0),
               v.signUpEmailField);
        addRow(
            form,
            styledLabel(v, QStringLiteral("tarvekViewCreatePasswordLabel"), QStringLiteral("Create Password:"), v.signInView, 0),
            v.signUpPasswordField);
        addRow(form,
               styledLabel(v, QStringLiteral("tarvekViewConfirmPasswordLabel"), QStringLiteral("Confirm Password:"), v.signInView,
                           0),
               v.signUpConfirmField);
        addRow(form,
               styledLabel(v, QStringLiteral("tarvekViewPreferredCurrencyLabel"), QStringLiteral("Preferred Currency:"),
                           v.signInView, 0),
               v.currencyList);
        page->addLayout(form);
        // Empty until something fails. Its 34 are reserved all along, so the form does not jump
        // when a text appears.
        page->addWidget(styledLabel(v, QStringLiteral("tarvekViewErrorLabel"), QString(), v.signInView, 34));
        v.accountTextView = noteView(QStringLiteral("Log In Link"), v.signInView, 20);
        page->addWidget(v.accountTextView);
        // Takes up the spare height, which pushes the privacy note to the foot of the page.
        page->addStretch(1);
        v.tarvekPrivacyTextView = noteView(QStringLiteral("Privacy Note"), v.signInView, 36);
        page->addWidget(v.tarvekPrivacyTextView);
    }

    // Log-in.
    v.loginView = stageView(v.containerView, QStringLiteral("loginView"));
    {
        QVBoxLayout* page = pageLayout(v.loginView);
        page->addWidget(styledLabel(v, QStringLiteral("loginViewTitle"), QStringLiteral("Log In to ") + login_sheet::kSiteName,
                                    v.loginView, 30));
        page->addWidget(styledLabel(
            v, QStringLiteral("loginViewDescription"),
            QStringLiteral("Enter the email and password of your ") + login_sheet::kSiteName + QStringLiteral(" account."),
            v.loginView, 36));
        QFormLayout* form = makeForm();
        v.loginEmailField = field(QStringLiteral("Email"), v.loginView);
        v.loginPasswordField = field(QStringLiteral("Password"), v.loginView, true);
        addRow(form, styledLabel(v, QStringLiteral("loginViewEmailLabel"), QStringLiteral("Email:"), v.loginView, 0),
               v.loginEmailField);
        addRow(form, styledLabel(v, QStringLiteral("loginViewPasswordLabel"), QStringLiteral("Password:"), v.loginView, 0),
               v.loginPasswordField);
        page->addLayout(form);
        v.forgotPasswordButton = new QPushButton(QStringLiteral("Forgot your password?"), v.loginView);
        v.forgotPasswordButton->setAccessibleName(QStringLiteral("Forgot your password"));
        v.forgotPasswordButton->setFlat(true);
        v.forgotPasswordButton->setAutoDefault(false);
        page->addWidget(v.forgotPasswordButton, 0, Qt::AlignHCenter);
        page->addWidget(styledLabel(v, QStringLiteral("loginViewErrorLabel"), QString(), v.loginView, 34));
        // The counterpart of the link on the sign-up page; setupLogIn writes its text each time
        // the page is set up.
        v.accountLoginTextView = noteView(QStringLiteral("Sign Up Link"), v.loginView, 20);
        page->addWidget(v.accountLoginTextView);
        page->addStretch(1);
    }

    // The accounts already in the store.
    v.itunesTQ2ConnectView = stageView(v.containerView, QStringLiteral("itunesTQ2ConnectView"));
    {
        QVBoxLayout* page = pageLayout(v.itunesTQ2ConnectView);
        page->addWidget(styledLabel(v, QStringLiteral("tq2connectAccountsTitle"), QStringLiteral("Link Your Accounts"),
                                    v.itunesTQ2ConnectView, 30));
        page->addWidget(styledLabel(v, QStringLiteral("tq2connectAccountsDescription"),
                                    QStringLiteral("These accounts are already on this computer. Click Next to link "
                                                   "them with ") +
                                        login_sheet::kSiteName + QStringLiteral(", which downloads their reports."),
                                    v.itunesTQ2ConnectView, 36));
        v.previousAccountsList = new QListWidget(v.itunesTQ2ConnectView);
        v.previousAccountsList->setAccessibleName(QStringLiteral("Accounts"));
        // The list is only there to be read: rows cannot be selected, and the keyboard skips it.
        v.previousAccountsList->setSelectionMode(QAbstractItemView::NoSelection);
        v.previousAccountsList->setFocusPolicy(Qt::NoFocus);
        // The stretch gives the list the height the texts leave over, so a long one scrolls inside
        // its own frame.
        page->addWidget(v.previousAccountsList, 1);
        // Notes filled with forConnect set get 54 here and on the next page; the sign-up note gets
        // 36.
        v.tq2connectAccountsPrivacyTextView = noteView(QStringLiteral("Privacy Note"), v.itunesTQ2ConnectView, 54);
        page->addWidget(v.tq2connectAccountsPrivacyTextView);
    }

    // A new store account.
    v.itunesConnectView = stageView(v.containerView, QStringLiteral("itunesConnectView"));
    {
        QVBoxLayout* page = pageLayout(v.itunesConnectView);
        page->addWidget(styledLabel(v, QStringLiteral("connectAccountTitle"), QStringLiteral("Add Your First Account"),
                                    v.itunesConnectView, 30));
        page->addWidget(styledLabel(v, QStringLiteral("connectAccountDescription"),
                                    QStringLiteral("Give the account a name and enter the Apple ID and password you "
                                                   "use for your reports."),
                                    v.itunesConnectView, 36));
        QFormLayout* form = makeForm();
        v.itcNameField = field(QStringLiteral("Account Name"), v.itunesConnectView);
        v.itcUserNameField = field(QStringLiteral("Apple ID"), v.itunesConnectView);
        v.itcPasswordField = field(QStringLiteral("Apple ID Password"), v.itunesConnectView, true);
        addRow(form,
               styledLabel(v, QStringLiteral("connectAccountNameLabel"), QStringLiteral("Account Name:"), v.itunesConnectView, 0),
               v.itcNameField);
        addRow(form,
               styledLabel(v, QStringLiteral("connectAccountAppleIdLabel"), QStringLiteral("Apple ID:"), v.itunesConnectView, 0),
               v.itcUserNameField);
        addRow(form,
               styledLabel(v, QStringLiteral("connectAccountPasswordLabel"), QStringLiteral("Password:"), v.itunesConnectView, 0),
               v.itcPasswordField);
        page->addLayout(form);
        page->addWidget(styledLabel(v, QStringLiteral("connectAccountErrorLabel"), QString(), v.itunesConnectView, 34));
        page->addStretch(1);
        v.connectAccountPrivacyTextView = noteView(QStringLiteral("Privacy Note"), v.itunesConnectView, 54);
        page->addWidget(v.connectAccountPrivacyTextView);
    }

    // Progress.
    v.progressView = stageView(v.containerView, QStringLiteral("progressView"));
    {
        QVBoxLayout* page = pageLayout(v.progressView);
        // Spare height is shared 2 to 3 with the stretch at the end: of 100 left over, 40 go above
        // and 60 below, so the block sits a little over the middle.
        page->addStretch(2);
        // Title and message start empty, because the page serves more than one stage and each sets
        // its own texts.
        page->addWidget(styledLabel(v, QStringLiteral("progressTextField"), QString(), v.progressView, 30));
        v.activityIndicator = new TVKActivityIndicator(v.progressView);
        v.activityIndicator->setAccessibleName(QStringLiteral("Progress"));
        v.activityIndicator->setFixedSize(360, 20);
        // The texts stay where they are when the bar goes.
        QSizePolicy keep = v.activityIndicator->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        // sizePolicy returned a copy, so the change takes effect only when it is set back.
        v.activityIndicator->setSizePolicy(keep);
        page->addWidget(v.activityIndicator, 0, Qt::AlignHCenter);
        page->addWidget(styledLabel(v, QStringLiteral("progressMessageTextField"), QString(), v.progressView, 40));
        page->addStretch(3);
    }

    // Get started.
    v.getStartedView = stageView(v.containerView, QStringLiteral("getStartedView"));
    {
        QVBoxLayout* page = pageLayout(v.getStartedView);
        page->addStretch(2);
        // The texts are the controller's: they tell whether the first download failed.
        page->addWidget(styledLabel(v, QStringLiteral("getStartedTitle"), QString(), v.getStartedView, 40));
        page->addWidget(styledLabel(v, QStringLiteral("getStartedDescription"), QString(), v.getStartedView, 64));
        page->addStretch(3);
    }

    // The bar.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 8, 16, 14);
    // The bar's widgets are children of central and not of a page, so they stay on screen when the
    // pages change.
    v.helpButton = new QPushButton(QStringLiteral("?"), central);
    v.helpButton->setAccessibleName(QStringLiteral("Help"));
    v.helpButton->setFixedSize(28, 28);
    v.helpButton->setAutoDefault(false);
    bar->addWidget(v.helpButton);
    // The stretch comes before the spinner, so showing or hiding it uses up this space and the
    // next button does not move.
    bar->addStretch(1);
    v.spinner = new QProgressBar(central);
    v.spinner->setAccessibleName(QStringLiteral("Busy"));
    // Equal minimum and maximum put a QProgressBar into its busy state, which moves without
    // showing an amount.
    v.spinner->setRange(0, 0);
    v.spinner->setTextVisible(false);
    v.spinner->setFixedSize(80, 8);
    v.spinner->hide();
    bar->addWidget(v.spinner);
    // Named by the title it shows ("Sign Up", "Log In", "Next", ...), as a reader reads it.
    v.nextButton = new QPushButton(QStringLiteral("Next"), central);
    // The title changes with the stage; the minimum keeps a short one such as "Next" from
    // shrinking the button.
    v.nextButton->setMinimumWidth(110);
    v.nextButton->setDefault(true);
    bar->addWidget(v.nextButton);
    outer->addLayout(bar);

    // The window takes ownership and gets rid of a central widget it had before, so building twice
    // on one window leaves the first struct with dead pointers.
    window->setCentralWidget(central);
    return v;
}

namespace first_launch {

void fillAccountLink(QTextBrowser* view, const QString& text, const QString& link) {
    QTextCharFormat format;
    format.setFont(tvk_fontWithFace(QStringLiteral("Helvetica Neue"), 12));
    // The log-in and the sign-up link both get the site's root as target, so the address alone
    // does not tell which of them was clicked.
    tvk_setAttributedBaseString(view, text, link, format, sitePage(QStringLiteral("/")));
    QTextCursor cursor(view->document());
    // Alignment belongs to text blocks, so it is applied after the text is in, over the whole
    // document; merging leaves the other block settings alone.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.mergeBlockFormat(centred);
}

void fillPrivacyNote(QTextBrowser* view, bool forConnect) {
    // Escaped before the links go in; the other way round the anchor tags would show up as plain
    // text.
    QString html = privacyNote(forConnect).toHtmlEscaped();
    const auto link = [&html](const QString& words, const QUrl& target) {
        // Only the first match becomes a link, and it must agree in case. Words the note does not
        // contain are skipped, so the same three calls serve both notes.
        const int at = html.indexOf(words);
        if (at < 0) return;
        // Both values go into one arg call, which fills the markers in a single pass. With two
        // chained calls, an escape such as %2F in the encoded address could be taken for the
        // second marker.
        html.replace(at, words.size(),
                     QStringLiteral("<a href=\"%1\" style=\"color:#b04017; text-decoration:none\">%2</a>")
                         .arg(target.toString(QUrl::FullyEncoded).toHtmlEscaped(), words));
    };
    link(QStringLiteral("privacy policy"), sitePage(QStringLiteral("/privacy")));
    link(QStringLiteral("license terms"), sitePage(QStringLiteral("/license")));
    link(QStringLiteral("Learn more"), sitePage(QStringLiteral("/faq"), true, QStringLiteral("howto")));
    // HTML would fold a plain newline into a space. This too has to follow the escaping, or the
    // tag would be shown as text.
    html.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    view->setHtml(QStringLiteral("<div align=\"center\" style=\"font-family:'Helvetica Neue'; font-size:12px; "
                                 "color:#555\">%1</div>")
                      .arg(html));
}

}  // namespace first_launch
