/*
 * Builds a bare widget with a centred title on first request and otherwise just records what it is
 * told: the account, the last selection and the number of reloads. The factories at the end make
 * one such module per type, each keeping its type by value.
 */
#include "desktop/modules/placeholder/placeholder_module.h"

#include "desktop/kit/theme/theme.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

QString PlaceholderModule::titleForType(ModuleType type) {
    static const char* const titles[] = {"Dashboard", "Stats", "Details", "Finances"};
    // The index must stay within the four titles, in the same order as the module types.
    return QCoreApplication::translate("TVKModule", titles[moduleIndex(type)]);
}

PlaceholderModule::PlaceholderModule(ModuleType type, const ModuleContext& context) : m_type(type), m_account(context.account) {}

// If a parent has already deleted the view, the guarded pointer is null and the delete does
// nothing.
PlaceholderModule::~PlaceholderModule() { delete m_view.data(); }

QWidget* PlaceholderModule::view() {
    if (m_view) return m_view;
    auto* view = new QWidget;
    view->setAccessibleName(titleForType(m_type) + QStringLiteral(" Module"));
    auto* label = new QLabel(titleForType(m_type), view);
    label->setAlignment(Qt::AlignCenter);
    // The account header's module-name look: the theme's grey on the dark ground.
    if (const auto style = TVKColorList::sharedColorList().fontAttributesForKey(QStringLiteral("accountHeaderModuleNameText"))) {
        // Font and colour are optional one by one; a missing one leaves the label's default.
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

std::unique_ptr<Module> makePlaceholderModule(ModuleType type, const ModuleContext& context) {
    return std::make_unique<PlaceholderModule>(type, context);
}

ModuleFactories placeholderModuleFactories() {
    ModuleFactories factories;
    for (ModuleType type : kModuleTypes)
        factories[type] = [type](const ModuleContext& context) { return makePlaceholderModule(type, context); };
    return factories;
}
