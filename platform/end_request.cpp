/*
 * One request moves from none to pending to taken by compare-and-exchange, so of several racing
 * posts or takes just one succeeds.
 */
#include "platform/end_request.h"

#include <atomic>

#include "platform/window.h"

namespace {

// No request; one waiting for the frame loop; one handed to it.
enum EndState : int { end_none, end_pending, end_taken };
std::atomic<int> end_state{end_none};
std::atomic<bool> end_as_messages{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

}  // namespace

bool end_request_post() {
    int none = end_none;
    return end_as_messages.load() && end_state.compare_exchange_strong(none, end_pending);
}

bool end_request_take() {
    int pending = end_pending;
    return end_state.compare_exchange_strong(pending, end_taken);
}

void plat_end_requests_as_messages(bool as_messages) {
    // The way out of end_taken: until this runs, later posts return false.
    end_state.store(end_none);
    end_as_messages.store(as_messages);
}
