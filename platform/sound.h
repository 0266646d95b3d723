// Sound device stand-in, shaped after what the music module asks of a
// DirectSound device: one output device playing 44100 Hz 16-bit stereo, one
// looping ring buffer that the device reads from its play cursor onward,
// Lock/Unlock access to the ring, and the streaming thread's pause.
//
// Two back ends: the real device (SDL2 audio, where SDL_AUDIODRIVER picks
// the driver; DirectSound on Windows; Web Audio in a browser) and a virtual
// device for offline capture, whose clock moves only when the capture
// program presents a video frame.
#pragma once
#include <cstdint>

struct PlatWindow;
struct PlatSoundDevice;  // an open output device
struct PlatSoundBuffer;  // its looping ring

// The one output format: 44100 frames a second, a frame being a left and a
// right signed 16-bit little-endian sample.
constexpr uint32_t plat_sound_rate = 44100;
constexpr uint32_t plat_sound_frame_bytes = 4;

// Opens the default output device at the output format (the virtual device
// instead after plat_sound_virtual_begin); null when there is none or it
// refuses the format. The window is where a Windows back end binds the
// device's focus; null is accepted.
PlatSoundDevice* plat_sound_device_open(PlatWindow* window);
// Before the first open: a silent output device where the back end has one
// (SDL's dummy driver, which plays at the device's pace); with `over_asked`
// false a driver the user asked for stays. DirectSound and the page keep
// their real device.
void plat_sound_ask_silent(bool over_asked);
// Release the device's ring first.
void plat_sound_device_close(PlatSoundDevice* device);
// The streaming thread is about to be told to stop. The virtual device ends
// its pauses at once from here on, since no more frames will be presented;
// a real device's pauses run their course.
void plat_sound_device_stopping(PlatSoundDevice* device);
// The stopped streaming thread is to be started again on the same device
// (a seek): the virtual device's pauses follow its clock again.
void plat_sound_device_going_on(PlatSoundDevice* device);

// A silent, stopped ring of `bytes` (a multiple of 4) on the device; one ring
// per device. Null on failure.
PlatSoundBuffer* plat_sound_buffer_create(PlatSoundDevice* device, uint32_t bytes);
void plat_sound_buffer_release(PlatSoundBuffer* buffer);

// A locked stretch of the ring: up to two parts when it wraps at the end.
struct PlatSoundLock {
    uint8_t* part1;
    uint32_t size1;
    uint8_t* part2;  // null with size2 0 when the stretch does not wrap
    uint32_t size2;
};
// Locks `bytes` from `offset` (both below or at the ring size, bytes > 0);
// `entire` locks the whole ring from `offset` whatever `bytes` says. False,
// with nothing locked, for a bad range or a lost buffer (its device went away).
bool plat_sound_buffer_lock(PlatSoundBuffer* buffer, uint32_t offset, uint32_t bytes, bool entire,
                            PlatSoundLock* out);
// True from a lock that failed because the device went away (or, in a
// browser, from the moment the cursor is read off a closed output) until a
// restore brings it back; a lock that failed while this is false was refused
// for another reason, which a restore does not mend.
bool plat_sound_buffer_lost(PlatSoundBuffer* buffer);
// Makes what was written through `lock` visible to the device.
void plat_sound_buffer_unlock(PlatSoundBuffer* buffer, const PlatSoundLock* lock);
// Moves the play cursor to `offset` and restarts the count of bytes consumed.
void plat_sound_buffer_set_position(PlatSoundBuffer* buffer, uint32_t offset);
// Starts (or goes on) playing, wrapping from the ring's end to its start.
void plat_sound_buffer_play_looping(PlatSoundBuffer* buffer);
// The play cursor, a byte offset in the ring. It moves smoothly (between the
// device's reads it follows a monotonic clock), never runs past what the
// device has taken and never goes backwards.
uint32_t plat_sound_buffer_position(PlatSoundBuffer* buffer);
// Bytes the device has taken from the ring since the position was last set.
uint64_t plat_sound_buffer_consumed(PlatSoundBuffer* buffer);
// Nanoseconds on the device's own clock: a monotonic clock for a real
// device, the frames presented for the virtual one. What the show is timed
// by when the device is gone.
uint64_t plat_sound_clock_ns(PlatSoundBuffer* buffer);
// Brings a lost buffer back (reopening its device), stopped, contents kept.
// False when the device is still gone.
bool plat_sound_buffer_restore(PlatSoundBuffer* buffer);

// The streaming thread's pause. On the virtual device it ends when the
// virtual clock has advanced by `ms`. Without threads it returns at once.
void plat_sound_sleep(uint32_t ms);
// Raises the whole process's scheduling priority; best effort (refused
// without the privilege, silently). Not while the virtual device is active.
void plat_raise_process_priority();

// Virtual device, for offline capture. Between plat_sound_virtual_begin and
// plat_sound_virtual_end, plat_sound_device_open opens it instead of a real
// device. Its play cursor moves only in plat_sound_virtual_frame, by one video
// frame's worth of sound (44100 / fps frames, the remainder carried so that
// every `fps` calls make exactly one second); every byte it takes from the
// ring goes to the recorder, in order. Pauses of the streaming thread follow
// the same clock, so the ring is refilled in step and a run is repeatable.
//
// The capture program drives it from its main thread:
//   plat_sound_virtual_begin(fps, recorder, user);
//   audio_open(...); music_open(...); music_start();
//   plat_sound_virtual_settle();       // the ring plays, the first refill is done
//   each frame: music_time(), draw, present, plat_sound_virtual_frame();
//   music_stop(); plat_sound_virtual_end();
using PlatSoundRecorder = void (*)(const uint8_t* bytes, uint32_t count, void* user);
// False when fps is not positive or a device is open.
bool plat_sound_virtual_begin(int frames_per_second, PlatSoundRecorder recorder, void* user);
// Back to the real device; call after the device is closed.
void plat_sound_virtual_end();
// Waits until the streaming thread rests in a pause that is not yet due (or
// is stopping). Call it only once a streaming thread has been started; without
// threads (music_start has filled the ring and begun playing) it returns at once.
void plat_sound_virtual_settle();
// The device goes away under the ring, as a sound card can: the next Lock
// fails, and so do the next `failed_restores` restores. For tests of the
// streaming thread's recovery; call it between frames.
void plat_sound_virtual_lose(uint32_t failed_restores);
// The device goes away for good, as when the sound server is killed: every
// lock and restore fails from now on and the cursor stands, while frames and
// the pauses that follow them go on.
void plat_sound_virtual_lose_for_good();
// The next `count` locks are refused with the device still there, as a
// driver can refuse them for its own reasons. For tests, between frames.
void plat_sound_virtual_refuse_locks(uint32_t count);
// One frame presented: once a streaming thread has paused on this device,
// waits for it to settle, moves the cursor and records what the device takes,
// then wakes the thread if its pause is over and waits until it has refilled
// and paused again. Without threads it only moves the cursor and records; the
// next music_time refills.
void plat_sound_virtual_frame();
