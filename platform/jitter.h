// Random pauses at the places where one thread hands data to another, for
// tests that a run gives the same result however its threads are timed.
// Off unless TUSSE_HANDOFF_JITTER gives the longest pause in microseconds.
#pragma once

// Sleeps a random 0 to TUSSE_HANDOFF_JITTER microseconds; nothing when unset.
void plat_handoff_jitter();
