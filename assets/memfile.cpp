// Memory files: one asset whole in a heap block, read through a position that
// is never clamped. Reads compare in 64 bits, so a position that a seek has
// wrapped below 0 lies beyond the end and reads nothing.
#include "assets/memfile.h"

#include <cstdlib>
#include <cstring>

size_t memfile_read(void* destination, size_t item_size, size_t item_count, void* file) {
    auto* f = static_cast<MemFile*>(file);
    if (item_count == 0 || f->position > f->size) return 0;
    // Whole items only: a partial one stays unread and the position stays before it.
    uint64_t left = f->size - f->position;
    size_t items = item_size == 0 ? item_count : static_cast<size_t>(left / item_size);
    if (items > item_count) items = item_count;
    size_t bytes = items * item_size;
    if (bytes) std::memcpy(destination, f->data + f->position, bytes);
    f->position += static_cast<uint32_t>(bytes);
    return items;
}

// Always 0: the soundtrack decoder takes -1 to mean "not seekable".
int memfile_seek(void* file, int64_t offset, int origin) {
    auto* f = static_cast<MemFile*>(file);
    auto low = static_cast<uint32_t>(offset);
    if (origin == 0) f->position = low;
    if (origin == 1) f->position += low;
    if (origin == 2) f->position = f->size - low;
    return 0;
}

long memfile_tell(void* file) { return static_cast<int32_t>(static_cast<MemFile*>(file)->position); }

char* memfile_read_string(MemFile* file) {
    if (file->position >= file->size) return nullptr;
    const uint8_t* start = file->data + file->position;
    uint32_t left = file->size - file->position;
    auto* end = static_cast<const uint8_t*>(std::memchr(start, 0, left));
    if (!end) return nullptr;
    size_t length = static_cast<size_t>(end - start);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, start, length + 1);
    file->position += static_cast<uint32_t>(length + 1);
    return copy;
}

int memfile_free(void* file) {
    auto* f = static_cast<MemFile*>(file);
    if (!f) return 0;
    std::free(f->data);
    f->data = nullptr;
    f->size = f->position = 0;
    std::free(f);
    return 0;
}
