// `version`: release metadata, the settings it runs with, the self-update artifact and how to update.
#pragma once

#include "config/config.hpp"

namespace vorq {

inline constexpr std::string_view k_release_text = "v3.0.0 \"Mainnet Genesis\" track";    // 30 characters
inline constexpr std::string_view k_workspace_text = "vorq-workspace / stable-3.x";        // 27 characters

// Prints the version report; never fails (the Config row is left out without a home directory).
void print_version(const Config& config);

}  // namespace vorq
