// Inside the platform layer: where a request to end from outside (a signal,
// a console event) waits for the frame loop. Lock-free, so a signal handler
// may post.
#pragma once

// True when the frame loop will take this request as a close message; false
// when the process is to end now (outside the loop, or an earlier request
// is still unanswered or was already handed over).
bool end_request_post();
// The request waiting for the frame loop, once.
bool end_request_take();
