// Shared between the web back end's own files; never included above platform/.
#pragma once
#include <cstdint>

// The sound device's side of a presented frame (sound_web.cpp). The index
// is -1 before playback began, else that of the frame being presented (0 for
// the first one after play began); presenting moves a stepped test clock on
// by one frame's worth of sound.
int64_t web_sound_frame_index();
void web_sound_frame_presented();

// The page's side (window.js): the canvas, the frame wait, the message queue,
// the Escape key and the message box. The two waits return to the browser
// and come back when their moment has come (ASYNCIFY_IMPORTS names them).
// The largest frame the page asks WebGL for, each way (the smallest
// MAX_RENDERBUFFER_SIZE browsers give).
constexpr int web_surface_limit = 4096;

extern "C" {
// The window's size as asked, and the render scale it starts at.
void web_window_open(const char* title, int width, int height, int scale);
void web_window_close();
void web_cursor_show(int visible);
// `calls` and `draws`: what the frame sent WebGL.
void web_frame_presented(double index, double calls, double draws);
void web_frame_wait();
// 1 with out[0..3] = kind, width, height, code of the next message, else 0.
int web_message_take(int* out);
void web_message_post_quit(int code);
// The show's frame is now width x height, drawn at render scale `scale`.
void web_message_post_scale(int width, int height, int scale);
// The frame could not be made at the scale the page asked for.
void web_scale_refused(int scale);
int web_escape_poll();
// Before a frame: the canvas the page will show it on and the render scale
// it wants it drawn at: out[0..3] = the canvas's width and height in device
// pixels, the whole-pixel enlargement of the window's size that fits in it,
// and the scale.
void web_screen_next(int* out);
// At the present: the canvas as the frame is shown on it, out[0..2] as
// above. Only where `resizable` (the frame is not drawn on the canvas
// itself) does the page first give the canvas the size it now wants: a new
// size clears it.
void web_screen_size(int* out, int resizable);
// Whether the test settings ask for frame `index`, and that frame's pixels
// (RGBA, bottom row first) handed over.
int web_grab_wanted(double index);
void web_frame_grab(double index, const uint8_t* rgba, int width, int height);
// 1 once after the page's GL context was lost and given back.
int web_gl_take_restored();
void web_dialog_run(const char* text, const char* caption);
// The show took the page's seek to sound frame `frame`.
void web_seek_taken(int frame);
// The viewer has paused the show: the stepped clock stands too.
int web_sound_paused();
}
