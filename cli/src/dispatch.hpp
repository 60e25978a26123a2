// The dispatcher: runs one parsed command line to its end on freshly loaded settings.
#pragma once

#include "cli.hpp"
#include "config/config.hpp"
#include "vorq/error.hpp"

namespace vorq {

// Loads the settings (from --config or the default file), starts the start-up update check when
// the settings ask for it, and runs the command's handler; its result is returned unchanged.
Status dispatch(Cli cli);

// Starts the start-up update check on its own copy of the settings, detached: nothing waits for
// it and its result is dropped.
void spawn_startup_update_task(Config config);

}  // namespace vorq
