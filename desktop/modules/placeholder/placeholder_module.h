#pragma once
// A stand-in module: its view names the module it stands for, centred on the
// container's dark ground. The account window runs on these until the real modules
// take their places. Main thread only.

#include "desktop/shell/app_services.h"
#include "desktop/shell/module.h"

#include <QPointer>

class QLabel;

class PlaceholderModule : public Module {
    Q_OBJECT
public:
    // The title of each type: "Dashboard", "Stats", "Details", "Finances".
    static QString titleForType(ModuleType type);

    PlaceholderModule(ModuleType type, const ModuleContext& context);
    ~PlaceholderModule() override;

    ModuleType type() const override { return m_type; }
    QWidget* view() override;
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) override;
    void reloadData() override;
    void willBecomeMainModule() override { ++m_willBecomeMainModuleCount; }
    void select(const QVariantMap& userInfo) override;

    std::shared_ptr<TVKConnectAccount> connectAccount() const { return m_account; }
    // What it was told, so a window's wiring can be checked.
    int reloadCount() const { return m_reloadCount; }
    int willBecomeMainModuleCount() const { return m_willBecomeMainModuleCount; }
    QVariantMap lastSelection() const { return m_lastSelection; }

private:
    ModuleType m_type;
    std::shared_ptr<TVKConnectAccount> m_account;
    QPointer<QWidget> m_view;
    int m_reloadCount = 0;
    int m_willBecomeMainModuleCount = 0;
    QVariantMap m_lastSelection;
};

// The stand-in of a type, for the account window's module list.
std::unique_ptr<Module> makePlaceholderModule(ModuleType type, const ModuleContext& context);
// A stand-in for every type.
ModuleFactories placeholderModuleFactories();
