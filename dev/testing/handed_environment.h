// Test support: the folders a test points the hub at, handed to the programs
// it starts. Wine gives every Windows program it starts a SystemRoot and a
// ProgramFiles of its own, whatever its parent held; so a test also sets each
// as SAVOLI_TEST_<name>, which a child inherits everywhere, and a child of
// the tests (the programs they kill part way, the stand-in tools' bridge)
// takes it back before anything else.
#pragma once

#include <string>
#include <string_view>

#include "platform/environment.h"

namespace dev {

inline constexpr std::string_view handed_variables[] = {"SystemRoot", "ProgramFiles"};

inline std::string handed_name(std::string_view name) { return "SAVOLI_TEST_" + std::string(name); }

// In the test: the variable, and its copy for the children.
inline void set_handed(std::string_view name, std::string_view value) {
    platform::set_env(name, value);
    platform::set_env(handed_name(name), value);
}

inline void unset_handed(std::string_view name) {
    platform::unset_env(name);
    platform::unset_env(handed_name(name));
}

// In a child, first thing.
inline void take_handed_variables() {
    for (const std::string_view name : handed_variables) {
        if (auto value = platform::get_env(handed_name(name))) platform::set_env(name, *value);
    }
}

}  // namespace dev
