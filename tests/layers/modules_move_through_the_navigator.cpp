// A module's widget that asks the navigator of its module context: allowed.
#include "desktop/shell/module.h"

void showInDetails(ModuleNavigator* navigator, const QList<platform::store::ObjectId>& products) {
    if (navigator) navigator->showProducts(products);
}
