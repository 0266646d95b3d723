// One asset held whole in memory, and the opener that finds it by name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

struct MemFile {
    uint32_t size;
    uint8_t* data;
    uint32_t position;
};

// The archive first, then the data folder; null when the asset is in neither.
// Names are relative to the data folder: an absolute name, one with a ".."
// part, an empty one or one longer than 250 bytes is refused (null).
MemFile* asset_open(const char* name);
// Starts looking the names up ahead, in this order, on a thread of its own,
// while the caller does other work; asset_open of the next of them then hands
// over what was found. Asking for any other name drops those not yet begun,
// so the archive sees every look-up once and in the order asked. Replaces
// an earlier list. Without threads (plat_threads_available) it only drops the
// earlier list.
void asset_prefetch(std::span<const char* const> names);
// Waits for the look-up in hand and drops the rest: before the process ends.
void asset_prefetch_stop();

// These four have the shapes of libvorbisfile's data-source callbacks
// (read_func, seek_func, close_func, tell_func); `file` is a MemFile.
size_t memfile_read(void* destination, size_t item_size, size_t item_count, void* file);
int memfile_seek(void* file, int64_t offset, int origin);
int memfile_free(void* file);
long memfile_tell(void* file);

// A new heap copy (free with free()) of the zero-terminated string at the
// position, which moves past its zero byte. Null, with the position kept,
// when no zero byte lies between the position and the end.
char* memfile_read_string(MemFile* file);
