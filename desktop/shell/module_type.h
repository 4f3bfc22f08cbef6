#pragma once
// The modules of an account window, in the sidebar's order; the value is the sidebar
// index and the number kept as the windows' "SelectedModule".

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <optional>

enum class ModuleType : int { Dashboard = 0, Stats = 1, Details = 2, Finances = 3 };

inline constexpr std::array<ModuleType, 4> kModuleTypes{ModuleType::Dashboard, ModuleType::Stats, ModuleType::Details,
                                                        ModuleType::Finances};

// The type of a sidebar index or a stored number; none outside the four.
inline std::optional<ModuleType> moduleTypeForIndex(qint64 index) {
    if (index < 0 || index >= qint64(kModuleTypes.size())) return std::nullopt;
    return kModuleTypes[std::size_t(index)];
}
inline int moduleIndex(ModuleType type) { return int(type); }
