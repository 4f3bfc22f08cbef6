/*
 * Draws the account strip and keeps its two totals in step with the store. setAccount sums at once
 * and subscribes to the context's changes; a relevant change queues one pass on a later event loop
 * turn, which sums again unless the out-of-date mark is present, and then emits changed to repaint
 * the view. The view stores no figures: it asks the controller's display methods whenever it
 * paints or is read out. Those choose between a module's own texts and the account's totals.
 */
#include "desktop/modules/common/account_header.h"

#include "desktop/modules/common/product_totals_sum.h"
#include "desktop/kit/accessible_views.h"
#include "desktop/kit/background_views.h"
#include "desktop/kit/theme/theme.h"

#include "common/download_import/cache_steps.h"
#include "common/framework/utilities/formatting/formatters.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_property.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/context_notifications.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/predicate.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>

using platform::Decimal;

namespace {

// The header's look: the dark band, the icon with a shadow, the account's name over
// the module's title on the left, the two figures with their captions on the right.
// A reader hears the names as its name and the figures with their captions as its value.
class AccountHeaderView : public TVKHeaderView, public TVKAccessibleView {
public:
    explicit AccountHeaderView(TVKAccountHeaderController* controller) : m_controller(controller) {
        tvk_installAccessibleViews();
        setMinimumHeight(80);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return QSize(720, 80); }

    QString accessibleText() const override {
        const QString name = m_controller->account() ? m_controller->account()->name() : QString();
        // A part without a visible character is dropped, so without an account the title is read
        // alone, with no leading comma.
        return QStringList{name, m_controller->headerTitle()}
            .filter(QRegularExpression(QStringLiteral("\\S")))
            .join(QStringLiteral(", "));
    }
    QString accessibleValue() const override {
        QStringList figures;
        // A blank figure takes its caption with it: units "1,204" with "total sales" and an empty
        // revenue are read as "1,204 total sales".
        for (const auto& [figure, caption] :
             {std::pair(m_controller->displayUnitsString(), m_controller->displayUnitsTitle()),
              std::pair(m_controller->displayRevenueString(), m_controller->displayRevenueTitle())})
            if (!figure.trimmed().isEmpty()) figures << (figure + QLatin1Char(' ') + caption).trimmed();
        return figures.join(QStringLiteral(", "));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        TVKHeaderView::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A key without text attributes falls back to a default TextStyle, so a gap in the theme
        // does not stop the painting.
        const auto style = [](const char* key) {
            return TVKColorList::sharedColorList().fontAttributesForKey(QString::fromLatin1(key)).value_or(TextStyle());
        };
        const QRectF bounds = rect();
        const double iconSide = 56;
        // Centred in height: in a strip 80 high the icon starts at (80 - 56) / 2 = 12.
        const QRectF iconRect(16, (bounds.height() - iconSide) / 2, iconSide, iconSide);
        if (const auto& account = m_controller->account()) {
            const QImage icon = account->icon();
            if (!icon.isNull()) {
                QPainterPath clip;
                clip.addRoundedRect(iconRect, 10, 10);
                // The matching restore() undoes pen, brush and clip; without it the figures and
                // names drawn later would be cut to the icon's shape.
                painter.save();
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(0, 0, 0, 110));
                // The shadow has to come before setClipPath: afterwards the two points that stick
                // out below the icon would be clipped away.
                painter.drawPath(clip.translated(0, 2));
                painter.setClipPath(clip);
                painter.drawImage(iconRect, icon);
                painter.restore();
            }
        }
        // Counted from the icon's place even when no icon is drawn, so the names start at 16 + 56
        // + 14 = 86 for every account.
        const double textLeft = iconRect.right() + 14;
        // Figures first: the names give way to them when the strip is narrow.
        const double captionHeight = 18, figureHeight = 36;
        // Figure and caption are centred as one block of 54: in a strip 80 high it starts at (80 -
        // 18 - 36) / 2 = 13.
        const double figureTop = (bounds.height() - captionHeight - figureHeight) / 2;
        const TextStyle totalStyle = style("accountHeaderTotalText");
        const TextStyle subtotalStyle = style("accountHeaderSubtotalText");
        const TextStyle labelStyle = style("accountHeaderLabelText");
        // A column is as wide as the wider of its figure and caption, at least 60, plus 4 to
        // spare: a figure of 85 over a caption of 72 gives 89.
        const auto columnWidth = [&](const TextStyle& figure, const QString& value, const QString& caption) {
            const double a = QFontMetricsF(figure.font.value_or(font())).horizontalAdvance(value);
            const double b = QFontMetricsF(labelStyle.font.value_or(font())).horizontalAdvance(caption);
            return std::max({a, b, 60.0}) + 4;
        };
        // The right edge of the next column, moved left as columns are placed. In a strip 720 wide
        // the revenue ends at 700; if it is 89 wide, the units end at 700 - 89 - 28 = 583.
        double right = bounds.width() - 20;
        const QString revenue = m_controller->displayRevenueString();
        const QString revenueTitle = m_controller->displayRevenueTitle();
        const double revenueWidth = columnWidth(totalStyle, revenue, revenueTitle);
        totalStyle.draw(painter, QRectF(right - revenueWidth, figureTop, revenueWidth, figureHeight), revenue);
        labelStyle.draw(painter, QRectF(right - revenueWidth, figureTop + figureHeight, revenueWidth, captionHeight),
                        revenueTitle);
        right -= revenueWidth + 28;
        const QString units = m_controller->displayUnitsString();
        const QString unitsTitle = m_controller->displayUnitsTitle();
        const double unitsWidth = columnWidth(subtotalStyle, units, unitsTitle);
        subtotalStyle.draw(painter, QRectF(right - unitsWidth, figureTop + 3, unitsWidth, figureHeight - 3), units);
        labelStyle.draw(painter, QRectF(right - unitsWidth, figureTop + figureHeight, unitsWidth, captionHeight), unitsTitle);
        right -= unitsWidth + 20;

        // Long figures in a narrow strip can push the edge left of where the names start; the
        // floor of zero keeps the rectangles below from getting a negative width.
        const double nameWidth = std::max(0.0, right - textLeft);
        TextStyle nameStyle = style("accountHeaderAccountNameText");
        TextStyle titleStyle = style("accountHeaderModuleNameText");
        nameStyle.alignment = Qt::AlignLeft | Qt::AlignBottom;
        titleStyle.alignment = Qt::AlignLeft | Qt::AlignTop;
        // The name is aligned to the bottom above this line and the title to the top below it, so
        // the two stay together at any height (the line is at 44 in a strip 80 high).
        const double mid = bounds.height() / 2 + 4;
        const QString name = m_controller->account() ? m_controller->account()->name() : QString();
        const auto elided = [&](const TextStyle& s, const QString& text) {
            return QFontMetricsF(s.font.value_or(font())).elidedText(text, Qt::ElideRight, nameWidth);
        };
        nameStyle.draw(painter, QRectF(textLeft, 0, nameWidth, mid), elided(nameStyle, name));
        titleStyle.draw(painter, QRectF(textLeft, mid, nameWidth, bounds.height() - mid),
                        elided(titleStyle, m_controller->headerTitle()));
    }

private:
    TVKAccountHeaderController* m_controller;
};

}  // namespace

TVKAccountHeaderController::TVKAccountHeaderController(platform::UserDefaults* defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults) {}

// The change watch ends before anything else is torn down. The view is deleted here only while it
// has no parent; if a parent widget has already destroyed it, the QPointer reads null and nothing
// is deleted twice.
TVKAccountHeaderController::~TVKAccountHeaderController() {
    m_changeToken = {};
    if (m_view && !m_view->parent()) delete m_view.data();
}

// A view destroyed by its parent is made anew on the next call, since the QPointer is then null.
// The view is the receiver of the connection, so destroying it also ends the connection.
QWidget* TVKAccountHeaderController::view() {
    if (!m_view) {
        m_view = new AccountHeaderView(this);
        connect(this, &TVKAccountHeaderController::changed, m_view.data(), qOverload<>(&QWidget::update));
    }
    return m_view;
}

// The old watch, mark and converter go before the first sum: the converter may hold a rate source
// on the former account's context and must be rebuilt for the new one. This first sum runs even
// while the totals are marked out of date, so the strip has figures at once.
void TVKAccountHeaderController::setAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    m_changeToken = {};
    m_outOfDateMark.reset();
    m_account = account;
    m_converter.reset();
    recalculateTotals();
    if (m_account && m_account->context()) {
        // Taken from the start, so that if a rebuild is already under way the deletion of its mark
        // is recognised as relevant and leads to a fresh sum.
        holdOutOfDateMark();
        QPointer<TVKAccountHeaderController> self(this);
        m_changeToken = platform::NotificationCenter::defaultCenter().addObserver(
            platform::store::ObjectsDidChangeNotification, m_account->context(),
            [self](const platform::Notification& notification) {
                if (self) self->contextObjectsDidChange(notification);
            });
    }
    emit changed();
}

// Sorts out which changes can alter the totals, and queues a sum for those alone. Changed totals
// count, as do products of this account that come or go, and inserted or deleted properties, among
// which a new mark may be. An edit to a product's own fields does not count.
void TVKAccountHeaderController::contextObjectsDidChange(const platform::Notification& notification) {
    const auto change = platform::store::objectsDidChangeOf(notification);
    if (!change || !m_account) return;
    const auto isEntity = [](const platform::store::ManagedObjectPtr& object, QLatin1String name) {
        return object->entity() && object->entity()->name() == name;
    };
    bool relevant = false;
    for (const auto* list : {&change->updated, &change->refreshed})
        for (const auto& object : *list)
            if (isEntity(object, QLatin1String("TVKProductTotals"))) relevant = true;
    for (const auto* list : {&change->inserted, &change->deleted})
        for (const auto& object : *list) {
            if (auto product = std::dynamic_pointer_cast<TVKProduct>(object))
                if (product->connectAccount() == m_account) relevant = true;
            // The out-of-date mark comes before a rebuild's first save and goes with its
            // last: most records a rebuild writes are in no window's context, so their
            // saves are never reported here.
            if (object == m_outOfDateMark || isEntity(object, QLatin1String("TVKProperty"))) relevant = true;
        }
    // Changes that arrive while a pass is queued join it, so five relevant notifications within
    // one turn cost one sum.
    if (!relevant || m_recalculationQueued) return;
    // Outside the context's change processing.
    m_recalculationQueued = true;
    // With this as the timer's context object, the call is dropped if the controller is destroyed
    // first. The flag is cleared before the sum, so a change reported during it can queue another
    // pass.
    QTimer::singleShot(0, this, [this] {
        m_recalculationQueued = false;
        recalculateTotalsWhenWhole();
    });
}

// Looks the mark up afresh instead of trusting the held one. A null result means that no mark was
// found or that there is no context to ask.
void TVKAccountHeaderController::holdOutOfDateMark() {
    m_outOfDateMark.reset();
    if (!m_account || !m_account->context()) return;
    m_outOfDateMark = tvk_totalsOutOfDateMark(m_account->context()->shared_from_this());
}

// While the mark is there the former figures stay on show and no signal is sent. Its deletion
// passes the filter in contextObjectsDidChange and leads here again, this time to the sum.
void TVKAccountHeaderController::recalculateTotalsWhenWhole() {
    holdOutOfDateMark();
    if (m_outOfDateMark) return;
    recalculateTotals();
    emit changed();
}

// Sets revenue, units and the revenue's text together and emits nothing; callers send changed
// themselves. The count rises before the early return, so a call without an account is counted
// too.
void TVKAccountHeaderController::recalculateTotals() {
    ++m_recalculationCount;
    if (!m_account || !m_account->context()) {
        m_totalRevenue = Decimal();
        m_totalUnits = 0;
        // Zero reads the same in every currency: formatted when shown.
        m_totalRevenueText = QString();
        return;
    }
    const ManagedObjectContextPtr context = m_account->context()->shared_from_this();
    // Every product of the account, in-app purchases and hidden ones included,
    // each through its cached totals.
    const auto predicate =
        platform::store::Predicate::parse(QStringLiteral("product.connectAccount == %@"), {platform::objectVariant(m_account)});
    // Emptied first, so that a predicate that cannot be parsed leaves both figures at none instead
    // of keeping those of an earlier sum.
    m_totalRevenue.reset();
    m_totalUnits.reset();
    if (predicate) {
        const TVKProductTotalsSum sum = tvk_sumProductTotals(context, *predicate);
        m_totalRevenue = sum.revenue;
        m_totalUnits = sum.units;
    }
    // The sign the figures were summed in: a change of the display currency shows with
    // the figures of the rebuild it starts, not on the figures from before.
    m_totalRevenueText = formatAsCurrency(m_totalRevenue);
}

// Built on first use and kept until setAccount drops it. Without a context it gets neither rate
// source nor scheduler, which still allows formatting, as the zero shown without an account needs.
CurrencyConverter& TVKAccountHeaderController::currencyConverter() const {
    if (!m_converter) {
        ManagedObjectContextPtr context;
        if (m_account && m_account->context()) context = m_account->context()->shared_from_this();
        auto source = context ? std::make_shared<ContextRateSource>(context) : nullptr;
        auto scheduler = context ? ContextRateSource::schedulerForContext(context) : nullptr;
        m_converter =
            std::make_unique<CurrencyConverter>(source, scheduler, m_defaults ? *m_defaults : platform::UserDefaults::standard());
    }
    return *m_converter;
}

QString TVKAccountHeaderController::formatAsCurrency(const std::optional<Decimal>& number) const {
    return currencyConverter().currencyStringFromNumber(number, true);
}

QString TVKAccountHeaderController::formatTotalUnits(const std::optional<qint64>& units) {
    return units ? tvk_formatUnitsAsString(*units) : QString();
}

// Like the setters that follow, this emits changed even when the value is the same; a slot that
// calls a setter again would loop.
void TVKAccountHeaderController::setHeaderTitle(const QString& title) {
    m_headerTitle = title;
    emit changed();
}
void TVKAccountHeaderController::setShowProductTotals(bool show) {
    m_showProductTotals = show;
    emit changed();
}
void TVKAccountHeaderController::setRevenueString(const QString& text) {
    m_revenueString = text;
    emit changed();
}
void TVKAccountHeaderController::setRevenueTitle(const QString& text) {
    m_revenueTitle = text;
    emit changed();
}
void TVKAccountHeaderController::setUnitsString(const QString& text) {
    m_unitsString = text;
    emit changed();
}
void TVKAccountHeaderController::setUnitsTitle(const QString& text) {
    m_unitsTitle = text;
    emit changed();
}

// The test is for null, not for empty: null means that no text was fixed at summing time, so the
// amount is formatted now, in the converter's current currency.
QString TVKAccountHeaderController::totalRevenueString() const {
    return m_totalRevenueText.isNull() ? formatAsCurrency(m_totalRevenue) : m_totalRevenueText;
}

// m_showProductTotals overrides a module's own text without erasing it: once it is switched off,
// the given text shows again.
QString TVKAccountHeaderController::displayRevenueString() const {
    if (!m_showProductTotals && !m_revenueString.isNull()) return m_revenueString;
    return totalRevenueString();
}

QString TVKAccountHeaderController::displayRevenueTitle() const {
    if (!m_showProductTotals && !m_revenueTitle.isNull()) return m_revenueTitle;
    return QCoreApplication::translate("TVKAccountHeaderController", "total revenue");
}

// Unlike the revenue, a caption given alone suppresses the figure: with "downloads" as caption and
// a null units text the result is empty, so the account's sales never stand under a foreign
// caption. With neither given, the total shows.
QString TVKAccountHeaderController::displayUnitsString() const {
    if (m_showProductTotals) return formatTotalUnits(m_totalUnits);
    if (!m_unitsString.isNull()) return m_unitsString;
    // A caption of the module's own without its figure: the figure stays empty.
    if (!m_unitsTitle.isNull()) return QString();
    return formatTotalUnits(m_totalUnits);
}

QString TVKAccountHeaderController::displayUnitsTitle() const {
    if (!m_showProductTotals && !m_unitsTitle.isNull()) return m_unitsTitle;
    return QCoreApplication::translate("TVKAccountHeaderController", "total sales");
}
