// Whether the program may start threads of its own. Where it may not (a web
// page served without cross-origin isolation has none to give), the work
// that a thread would do runs on the caller: asset look-ups at the moment
// they are asked for, and the soundtrack's streaming in the frame loop.
#pragma once

// True on the desktop unless TUSSE_NO_THREADS is set to anything non-empty,
// which tries the thread-less paths there; false on the web.
bool plat_threads_available();
