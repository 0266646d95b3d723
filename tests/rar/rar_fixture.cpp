#include "tests/rar/rar_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "rar/rar.h"
#include "rar/rar_cipher.h"
#include "rar/rar_crc.h"

namespace {

void put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Equal lengths for n symbols that make a complete (or nearly complete) code.
uint8_t length_for(size_t n)
{
    uint8_t l = 1;
    while ((size_t(1) << l) < n)
        l++;
    return l;
}

}  // namespace

uint32_t fixture_crc(const Bytes& data)
{
    crc32_init_table();
    return ~crc32_update(0xFFFFFFFFu, data.data(), data.size());
}

Bytes text_bytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes encrypt_blocks(Bytes data, const char* password)
{
    crc32_init_table();
    rar_cipher_init(password);
    data.resize((data.size() + 15) & ~size_t(15));
    for (size_t i = 0; i < data.size(); i += 16)
        rar_cipher_encrypt(data.data() + i);
    return data;
}

FixtureEntry stored_entry(const std::string& name, const Bytes& data, const char* password)
{
    FixtureEntry e;
    e.name = name;
    e.unp_size = uint32_t(data.size());
    e.file_crc = fixture_crc(data);
    e.packed = password ? encrypt_blocks(data, password) : data;
    if (password)
        e.flags |= 0x0004;
    return e;
}

Bytes archive_bytes(const std::vector<FixtureEntry>& entries, uint16_t main_flags)
{
    Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    Bytes main;
    main.push_back(0x73);
    put16(main, main_flags);
    put16(main, 13);
    put16(main, 0);
    put32(main, 0);
    crc32_init_table();
    put16(out, ~crc32_update(0xFFFFFFFFu, main.data(), main.size()) & 0xFFFF);
    out.insert(out.end(), main.begin(), main.end());
    for (const FixtureEntry& e : entries) {
        Bytes h;
        h.push_back(0x74);
        put16(h, e.flags | 0x8000);
        put16(h, uint32_t(32 + e.name.size() + e.header_extra.size()));
        put32(h, uint32_t(e.packed.size()));
        put32(h, e.unp_size);
        h.push_back(0);  // host os
        put32(h, e.file_crc);
        put32(h, 0);  // time
        h.push_back(e.unp_ver);
        h.push_back(e.method);
        put16(h, uint32_t(e.name.size()));
        put32(h, 0x20);
        h.insert(h.end(), e.name.begin(), e.name.end());
        uint32_t crc = ~crc32_update(0xFFFFFFFFu, h.data(), h.size()) & 0xFFFF;
        put16(out, e.break_header_crc ? crc ^ 1 : crc);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), e.header_extra.begin(), e.header_extra.end());
        out.insert(out.end(), e.packed.begin(), e.packed.end());
    }
    return out;
}

namespace {

// One folder for the whole test program, removed when the program ends.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tusse-rar-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        path = made ? made : pattern.c_str();
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::filesystem::path scratch_folder()
{
    static ScratchFolder folder;
    return folder.path;
}

std::string write_scratch(const std::string& file_name, const Bytes& bytes)
{
    std::filesystem::path path = scratch_folder() / file_name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

Extracted extract(const std::string& archive, const std::string& name, const char* password)
{
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 12345;
    Extracted x;
    x.result = rar_extract(&data, &size, name.c_str(), archive.c_str(), password);
    x.size = size;
    x.pointer_null = data == nullptr;
    if (data)
        x.data.assign(data, data + size);
    std::free(data);
    return x;
}

void BitWriter::put(uint32_t value, uint32_t bits)
{
    for (uint32_t i = bits; i-- > 0;) {
        if (bit_count % 8 == 0)
            bytes.push_back(0);
        if ((value >> i) & 1)
            bytes.back() |= uint8_t(0x80 >> (bit_count % 8));
        bit_count++;
    }
}

Code canonical_code(const std::vector<uint8_t>& lengths)
{
    Code c;
    c.length = lengths;
    c.code.assign(lengths.size(), 0);
    uint32_t next = 0;
    for (uint32_t l = 1; l < 16; l++) {
        for (size_t s = 0; s < lengths.size(); s++)
            if (lengths[s] == l)
                c.code[s] = next++;
        next <<= 1;
    }
    return c;
}

void put_symbol(BitWriter& out, const Code& code, uint32_t symbol)
{
    out.put(code.code.at(symbol), code.length.at(symbol));
}

void put_tables(BitWriter& out, const std::vector<uint8_t>& lengths, bool multimedia, uint32_t channels,
                const std::vector<uint8_t>* previous)
{
    out.put(multimedia ? 1 : 0, 1);
    out.put(previous ? 1 : 0, 1);
    if (multimedia)
        out.put(channels - 1, 2);
    for (int i = 0; i < 19; i++)
        out.put(5, 4);
    Code length_code = canonical_code(std::vector<uint8_t>(19, 5));
    for (size_t i = 0; i < lengths.size(); i++) {
        uint8_t base = previous ? (*previous)[i] : 0;
        put_symbol(out, length_code, (lengths[i] - base) & 15);
    }
}

std::vector<uint8_t> lz_lengths(const std::vector<uint32_t>& main_symbols, const std::vector<uint32_t>& dist_symbols,
                                const std::vector<uint32_t>& rep_symbols)
{
    std::vector<uint8_t> lengths(374, 0);
    for (uint32_t s : main_symbols)
        lengths.at(s) = length_for(main_symbols.size());
    for (uint32_t s : dist_symbols)
        lengths.at(298 + s) = length_for(dist_symbols.size());
    for (uint32_t s : rep_symbols)
        lengths.at(346 + s) = length_for(rep_symbols.size());
    return lengths;
}

LzCodes lz_codes(const std::vector<uint8_t>& lengths)
{
    return {canonical_code({lengths.begin(), lengths.begin() + 298}),
            canonical_code({lengths.begin() + 298, lengths.begin() + 346}),
            canonical_code({lengths.begin() + 346, lengths.begin() + 374})};
}

#include "rar/rar_log.h"

LogFolder::LogFolder(bool make_log_folder)
{
    static int serial = 0;
    previous_ = std::filesystem::current_path();
    folder_ = scratch_folder() / ("run" + std::to_string(serial++));
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);
    if (make_log_folder)
        std::filesystem::create_directories(std::filesystem::path(TUSSE_RAR_LOG_PATH).parent_path());
    rar_log_state.first_call = true;
}

LogFolder::~LogFolder()
{
    std::filesystem::current_path(previous_);
}

bool LogFolder::log_exists() const
{
    return std::filesystem::exists(folder_ / TUSSE_RAR_LOG_PATH);
}

std::string LogFolder::text() const
{
    std::ifstream in(folder_ / TUSSE_RAR_LOG_PATH, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
