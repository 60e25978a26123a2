#include "runtime.hpp"

#include <atomic>
#include <system_error>
#include <thread>

#include "output.hpp"

namespace vorq {

namespace {
std::atomic<bool> g_started{false};
}

bool spawn_detached(std::function<void()> task) {
    try {
        std::thread([task = std::move(task)] {
            BackgroundTaskScope scope;
            try {
                task();
            } catch (...) {
                // A background task ends quietly; the command it runs beside is not affected.
            }
        }).detach();
        g_started = true;
        return true;
    } catch (const std::system_error&) {
        // No thread to run it on: skip the task.
        return false;
    }
}

bool detached_tasks_started() { return g_started; }

}  // namespace vorq
