#include "assets/memfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

MemFile* make_file(const std::string& bytes, uint32_t position) {
    auto* file = static_cast<MemFile*>(std::malloc(sizeof(MemFile)));
    file->size = static_cast<uint32_t>(bytes.size());
    file->data = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
    std::memcpy(file->data, bytes.data(), bytes.size());
    file->position = position;
    return file;
}

// Reads into a 16-byte destination filled with '.', so untouched bytes show.
long read_items(MemFile* file, size_t item_size, size_t item_count, std::string* out) {
    char destination[16];
    std::memset(destination, '.', sizeof destination);
    long items = static_cast<long>(memfile_read(destination, item_size, item_count, file));
    out->assign(destination, sizeof destination);
    return items;
}

long read_string(MemFile* file, std::string* out) {
    char* text = memfile_read_string(file);
    *out = text ? text : "(null)";
    std::free(text);
    return text != nullptr;
}

const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
const std::string untouched(16, '.');

}  // namespace

TEST(MemFile, OperationsFollowThePosition) {
    using Op = std::function<long(MemFile*, std::string*)>;
    auto read = [](size_t size, size_t count) -> Op {
        return [=](MemFile* f, std::string* out) { return read_items(f, size, count, out); };
    };
    auto seek = [](int64_t offset, int origin) -> Op {
        return [=](MemFile* f, std::string*) { return static_cast<long>(memfile_seek(f, offset, origin)); };
    };
    auto seek_then_read = [](int64_t offset, int origin) -> Op {
        return [=](MemFile* f, std::string* out) {
            memfile_seek(f, offset, origin);
            return read_items(f, 1, 1, out);
        };
    };
    const Op tell = [](MemFile* f, std::string*) { return memfile_tell(f); };
    const Op string = read_string;
    const struct {
        const char* what;
        std::string bytes;
        uint32_t start;
        Op op;
        long result;
        uint32_t position;
        std::string out;
    } cases[] = {
        {"empty file reads nothing", "", 0, read(1, 1), 0, 0, untouched},
        {"3 items of 4 with 10 left", alphabet, 16, read(4, 3), 2, 24, "qrstuvwx........"},
        {"partial item stays unread", alphabet, 22, read(5, 1), 0, 22, untouched},
        {"item count 0", alphabet, 3, read(4, 0), 0, 3, untouched},
        {"item size 0", alphabet, 3, read(0, 4), 4, 3, untouched},
        {"all of a small file", "xyz", 0, read(1, 16), 3, 3, "xyz............."},
        {"seek from the start", alphabet, 9, seek(4, 0), 0, 4, ""},
        {"seek uses the low 32 bits", alphabet, 9, seek((int64_t{7} << 32) | 5, 0), 0, 5, ""},
        {"seek from here", alphabet, 9, seek(3, 1), 0, 12, ""},
        {"seek back from here", alphabet, 9, seek(-4, 1), 0, 5, ""},
        {"seek to the end", alphabet, 9, seek(0, 2), 0, 26, ""},
        {"seek 16 before the end", alphabet, 0, seek(16, 2), 0, 10, ""},
        {"unknown origin changes nothing", alphabet, 9, seek(3, 5), 0, 9, ""},
        {"at the end nothing reads", alphabet, 0, seek_then_read(0, 2), 0, 26, untouched},
        {"below 0 nothing reads", alphabet, 2, seek_then_read(-3, 1), 0, 0xFFFFFFFF, untouched},
        {"far past the end nothing reads", alphabet, 0, seek_then_read(1000, 0), 0, 1000, untouched},
        {"tell", alphabet, 17, tell, 17, 17, ""},
        {"tell below 0 is negative", alphabet, 0xFFFFFFFE, tell, -2, 0xFFFFFFFE, ""},
        {"string moves past its zero", std::string("ab\0cd\0", 6), 0, string, 1, 3, "ab"},
        {"empty string", std::string("ab\0cd\0", 6), 2, string, 1, 3, ""},
        {"string without a zero", "abcdef", 1, string, 0, 1, "(null)"},
        {"string at the end", std::string("ab\0", 3), 3, string, 0, 3, "(null)"},
        {"string past the end", std::string("ab\0", 3), 0xFFFFFFF0, string, 0, 0xFFFFFFF0, "(null)"},
    };
    for (const auto& c : cases) {
        MemFile* file = make_file(c.bytes, c.start);
        std::string out;
        EXPECT_EQ(c.op(file, &out), c.result) << c.what;
        EXPECT_EQ(file->position, c.position) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_EQ(memfile_free(file), 0);
    }
}
