// Hand-made archives and compressed streams for the reader's tests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct FixtureEntry {
    std::string name;
    Bytes packed;           // the bytes stored behind the header, as they are in the file
    uint32_t unp_size = 0;
    uint32_t file_crc = 0;
    uint8_t unp_ver = 20;
    uint8_t method = 0x30;
    uint16_t flags = 0;     // 0x8000 is always added
    Bytes header_extra;     // bytes between the name and the packed data (counted in head_size)
    bool break_header_crc = false;
};

uint32_t fixture_crc(const Bytes& data);
Bytes text_bytes(const std::string& text);

// A stored entry of the given contents, optionally encrypted with the password.
FixtureEntry stored_entry(const std::string& name, const Bytes& data, const char* password = nullptr);
// Encrypts data padded with zero bytes to whole 16-byte blocks.
Bytes encrypt_blocks(Bytes data, const char* password);

Bytes archive_bytes(const std::vector<FixtureEntry>& entries, uint16_t main_flags = 0);
// Writes bytes into a fresh file of the test's scratch folder and returns its path.
std::string write_scratch(const std::string& file_name, const Bytes& bytes);
std::filesystem::path scratch_folder();

// Extraction result with the buffer copied out (and freed).
struct Extracted {
    int result;
    uint32_t size;
    bool pointer_null;
    Bytes data;
};
Extracted extract(const std::string& archive, const std::string& name, const char* password = nullptr);

// MSB-first bit writer for hand-made compressed streams.
struct BitWriter {
    Bytes bytes;
    uint32_t bit_count = 0;
    void put(uint32_t value, uint32_t bits);
    Bytes finish() const { return bytes; }
};

// Canonical codes from code lengths, built the way the stream defines them.
struct Code {
    std::vector<uint32_t> code;
    std::vector<uint8_t> length;
};
Code canonical_code(const std::vector<uint8_t>& lengths);
void put_symbol(BitWriter& out, const Code& code, uint32_t symbol);

// A table read: the header bits, then every length sent literally (with all 19
// length-code lengths 5), optionally as deltas to `previous`.
void put_tables(BitWriter& out, const std::vector<uint8_t>& lengths, bool multimedia = false, uint32_t channels = 1,
                const std::vector<uint8_t>* previous = nullptr);

// Lengths for an LZ table set (374) where the listed main, distance and repeat
// symbols all get the same length, enough for each group to be a complete code.
std::vector<uint8_t> lz_lengths(const std::vector<uint32_t>& main_symbols, const std::vector<uint32_t>& dist_symbols,
                                const std::vector<uint32_t>& rep_symbols);
// Splits the 374 lengths back into the three codes.
struct LzCodes {
    Code main, dist, rep;
};
LzCodes lz_codes(const std::vector<uint8_t>& lengths);

// Runs the reader with its log in a fresh working folder (first call of the process
// again), so a test sees only its own entries. Restores the working folder on exit.
class LogFolder {
public:
    explicit LogFolder(bool make_log_folder = true);
    ~LogFolder();
    std::string text() const;
    bool log_exists() const;
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
};
