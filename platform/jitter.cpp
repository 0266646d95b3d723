#include "platform/jitter.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

namespace {

long jitter_limit_us() {
    static const long limit = [] {
        const char* text = std::getenv("TUSSE_HANDOFF_JITTER");
        const long value = text ? std::strtol(text, nullptr, 10) : 0;
        return value > 0 ? value : 0L;
    }();
    return limit;
}

}  // namespace

void plat_handoff_jitter() {
    const long limit = jitter_limit_us();
    if (limit == 0)
        return;
    // Each thread its own sequence, different on every run.
    thread_local std::minstd_rand random(
        unsigned(std::random_device{}() ^ std::hash<std::thread::id>{}(std::this_thread::get_id())));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (limit + 1)));
}
