#pragma once
// The faces the theme names and the installed families that stand in for them on
// Linux, first choice first. The first stand-in of each face is what
// scripts/install-deps installs (the package beside it), so every machine draws the
// same letters; the tests' entry point refuses to run when a face resolves elsewhere.

#include <array>

struct TVKFontStandIn {
    const char* face;
    std::array<const char*, 4> standIns;  // empty entries end the list
    const char* package;
};

inline constexpr std::array<TVKFontStandIn, 3> kTVKFontStandIns{{
    {"Helvetica Neue", {"Nimbus Sans", "Liberation Sans", "Arimo", "DejaVu Sans"}, "fonts-urw-base35"},
    {"Helvetica", {"Nimbus Sans", "Liberation Sans", "Arimo", "DejaVu Sans"}, "fonts-urw-base35"},
    {"Bree Serif", {"Roboto Slab", "DejaVu Serif", "Liberation Serif", nullptr}, "fonts-roboto-slab"},
}};
