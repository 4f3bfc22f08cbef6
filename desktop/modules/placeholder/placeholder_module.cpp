#include "desktop/modules/placeholder/placeholder_module.h"

#include "desktop/kit/theme/theme.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

QString PlaceholderModule::titleForType(int type) {
    static const char* const titles[] = {"Dashboard", "Stats", "Details", "Finances"};
    if (type < 0 || type > 3) return QString();
    return QCoreApplication::translate("TVKModule", titles[type]);
}

PlaceholderModule::PlaceholderModule(int type, const ModuleContext& context)
    : m_type(type), m_account(context.account) {}

PlaceholderModule::~PlaceholderModule() { delete m_view.data(); }

QWidget* PlaceholderModule::view() {
    if (m_view) return m_view;
    auto* view = new QWidget;
    view->setAccessibleName(titleForType(m_type) + QStringLiteral(" Module"));
    auto* label = new QLabel(titleForType(m_type), view);
    label->setAlignment(Qt::AlignCenter);
    // The account header's module-name look: the theme's grey on the dark ground.
    if (const auto style = TVKColorList::sharedColorList().fontAttributesForKey(QStringLiteral("accountHeaderModuleNameText"))) {
        if (style->font) label->setFont(*style->font);
        if (style->color) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, *style->color);
            label->setPalette(palette);
        }
    }
    auto* column = new QVBoxLayout(view);
    column->addWidget(label);
    m_view = view;
    return view;
}

void PlaceholderModule::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) { m_account = account; }

void PlaceholderModule::reloadData() { ++m_reloadCount; }

void PlaceholderModule::select(const QVariantMap& userInfo) { m_lastSelection = userInfo; }

std::array<ModuleFactory, 4> placeholderModuleFactories() {
    std::array<ModuleFactory, 4> factories;
    for (int type = 0; type < 4; ++type)
        factories[type] = [type](const ModuleContext& context) -> std::unique_ptr<Module> {
            return std::make_unique<PlaceholderModule>(type, context);
        };
    return factories;
}
