#pragma once
// What the Details module asks of each of its tabs: the products to show, the strip
// of controls laid over the folder tabs, and whether the tab shows a date range (a
// tab that does also answers DatedModuleTab). Main thread.

#include "desktop/shell/module.h"

#include <memory>

class ProductGroup;
class QWidget;

class ProductModuleTab {
public:
    virtual ~ProductModuleTab() = default;
    virtual bool supportsDates() const = 0;
    // Null when the tab has no dates.
    virtual DatedModuleTab* datedTab() { return nullptr; }
    virtual std::shared_ptr<ProductGroup> productGroup() const = 0;
    virtual void setProductGroup(const std::shared_ptr<ProductGroup>& group) = 0;
    virtual void reloadData() = 0;
    // The tab's content and its overlay strip (null for none); made on first call.
    virtual QWidget* view() = 0;
    virtual QWidget* overlayView() { return nullptr; }
    virtual void willBecomeCurrentProductView() {}
    virtual void willResignCurrentProductView() {}
};
