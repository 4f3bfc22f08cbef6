// A module's widget that finds the main view above it to switch modules: refused.
#include "desktop/shell/main_view_controller.h"

void showInDetails(QWidget* widget, const QList<platform::store::ObjectId>& products) {
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto* main = qobject_cast<KXMainViewController*>(w))
            main->selectModule(ModuleType::Details, {{Module::kSelectedProductsKey, QVariant::fromValue(products)}});
}
