// Work that runs beside a command. Commands run one at a time on the main thread; a detached
// task runs on a thread of its own, is never awaited, and is abandoned when the process ends.
#pragma once

#include <functional>

namespace vorq {

// Starts `task` detached. Output failures inside it end only the task; so does any exception.
// When no thread can be started the task is skipped (false): it must never hold up a command.
bool spawn_detached(std::function<void()> task);

// True once a detached task has been started in this process.
bool detached_tasks_started();

}  // namespace vorq
