// TEMPORARY, until the Web Audio device is merged: no sound device, so the
// show stops at its sound message.
#include "platform/sound_ring.h"
#include "platform/web/internal.h"

PlatSoundDevice* sound_real_open(PlatWindow*) { return nullptr; }
void sound_real_close(PlatSoundDevice*) {}
PlatSoundBuffer* sound_real_buffer_create(PlatSoundDevice*, uint32_t) { return nullptr; }
void sound_real_buffer_release(PlatSoundBuffer*) {}
bool sound_real_lock(PlatSoundBuffer*, uint32_t, uint32_t, bool, PlatSoundLock*) { return false; }
void sound_real_unlock(PlatSoundBuffer*, const PlatSoundLock*) {}
void sound_real_set_position(PlatSoundBuffer*, uint32_t) {}
void sound_real_play(PlatSoundBuffer*) {}
uint32_t sound_real_position(PlatSoundBuffer*) { return 0; }
uint64_t sound_real_consumed(PlatSoundBuffer*) { return 0; }
bool sound_real_restore(PlatSoundBuffer*) { return false; }
void plat_raise_process_priority() {}
int64_t web_sound_frame_index() { return -1; }
void web_sound_frame_presented() {}
