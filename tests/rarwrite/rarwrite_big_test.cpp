// tusse-rar x, t and p on an entry past the reader's in-memory cap, in bounded memory,
// and what x leaves behind when an entry fails its check.

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "rar/rar_crc.h"
#include "rar/rar_reader.h"
#include "rarwrite_support.h"
#include "tests/support/process.h"
#include "tools/rarwrite/pack20.h"
#include "tools/rarwrite/samples.h"

namespace {

namespace fs = std::filesystem;

// The tool's peak resident memory may not grow with the entry. Sanitizers add their
// own shadow memory and allocator caches, independent of the entry's size as well.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kPeakLimitKiB = 160 * 1024;
#else
constexpr long kPeakLimitKiB = 64 * 1024;
#endif

// A forked child's peak counts the test process's pages from before its exec, and
// AddressSanitizer keeps up to 256 MiB of freed blocks resident after earlier tests:
// those go back first.
#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator();
#endif
void release_freed_memory() {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#endif
}

struct ToolRun {
    int status = -1;
    long peak_kib = 0;    // the child's peak RSS
    uint64_t out_size = 0;  // bytes it printed
    uint32_t out_crc = 0;
};

// Runs the tool in `dir` with stdout read (and summed) here; stderr goes to a file.
ToolRun run_tool(const fs::path& dir, std::vector<std::string> args) {
    ToolRun r;
    release_freed_memory();
    Program tool = program_start({TUSSE_RAR_TOOL, dir, std::move(args), {}, {}, {}, dir / "stderr.txt"});
    if (tool.pid < 0) return r;
    uint32_t crc = 0xFFFFFFFF;
    r.status = program_finish(tool, [&](const uint8_t* bytes, size_t size) {
        crc = crc32_update(crc, bytes, size);
        r.out_size += uint64_t(size);
    }, &r.peak_kib);
    r.out_crc = ~crc;
    return r;
}

uint32_t file_crc(const fs::path& path, uint64_t& size) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    uint32_t crc = 0xFFFFFFFF;
    size = 0;
    while (f.read(buf.data(), long(buf.size())) || f.gcount() > 0) {
        crc = crc32_update(crc, reinterpret_cast<const uint8_t*>(buf.data()), size_t(f.gcount()));
        size += uint64_t(f.gcount());
    }
    return ~crc;
}

// 1 MiB of text, then `repeats` times the longest match from a whole window back: an
// entry of 1 MiB + 260 * repeats bytes from a few MiB of packed data, built with the
// encoder's own block and table writers. Its bytes repeat the first MiB.
struct BigArchive {
    std::vector<uint8_t> bytes;
    uint32_t unp_size = 0;
    uint32_t crc = 0;
};
BigArchive big_archive(const std::vector<uint8_t>& first, uint32_t repeats) {
    using namespace pack20;
    Block block;
    for (uint8_t b : first) block.tokens.push_back({b, 0, 0, 0, 0});
    block.tokens.push_back({kSymMatch + 27, 47, 0, 31, 65535});  // 224 + 31 + 3 + 2 from 983040 + 65535 + 1
    for (uint32_t i = 1; i < repeats; i++) block.tokens.push_back({kSymRepeatLast, 0, 0, 0, 0});
    TableSet tables;
    tables_for_block(block, false, 0, tables);
    BitWriter w;
    TableMemory memory;
    emit_tables(w, memory, tables);
    emit_block(w, block, tables);
    emit_harmless(w, tables, 0);
    bits_flush(w);
    w.bytes.resize((w.bytes.size() + 15) & ~size_t(15), 0);

    BigArchive a;
    a.unp_size = uint32_t(first.size() + 260ull * repeats);
    crc32_init_table();
    uint32_t crc = 0xFFFFFFFF;
    for (uint64_t at = 0; at < a.unp_size; at += first.size())
        crc = crc32_update(crc, first.data(), std::min<uint64_t>(first.size(), a.unp_size - at));
    a.crc = ~crc;

    EXPECT_EQ(rarwrite_to_memory({}, RarWriteOptions{}, a.bytes), RarWriteStatus::ok);  // signature, main header
    // The file header: little-endian fields from head_type on, then the name.
    std::vector<uint8_t> h;
    auto field = [&h](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; i++) h.push_back(uint8_t(value >> (8 * i)));
    };
    const std::pair<uint32_t, int> fields[] = {
        {RAR_BLOCK_FILE, 1}, {RAR_LONG_BLOCK, 2}, {32 + 7, 2}, {uint32_t(w.bytes.size()), 4}, {a.unp_size, 4},
        {2, 1}, {a.crc, 4}, {0x00210000, 4}, {20, 1}, {0x31, 1}, {7, 2}, {0x20, 4}};
    for (auto [value, bytes] : fields) field(value, bytes);
    for (char c : std::string("big.bin")) h.push_back(uint8_t(c));
    uint32_t head_crc = ~crc32_update(0xFFFFFFFF, h.data(), h.size());
    a.bytes.push_back(uint8_t(head_crc));
    a.bytes.push_back(uint8_t(head_crc >> 8));
    a.bytes.insert(a.bytes.end(), h.begin(), h.end());
    a.bytes.insert(a.bytes.end(), w.bytes.begin(), w.bytes.end());
    return a;
}

class BigEntry : public ScratchDir {};

// 1 MiB + 300 MiB: past the 256 MiB the reader holds in memory, made in a moment. x,
// t and p each stay within kPeakLimitKiB of resident memory and deliver every byte.
TEST_F(BigEntry, ExtractTestAndPrintInBoundedMemory) {
    const std::vector<uint8_t> first = sample_text(RAR_WINDOW_SIZE, 31);
    BigArchive a = big_archive(first, (300u << 20) / 260);
    ASSERT_GT(a.unp_size, RAR_MAX_ENTRY_SIZE);
    {
        std::ofstream f(dir / "big.rar", std::ios::binary);
        f.write(reinterpret_cast<const char*>(a.bytes.data()), long(a.bytes.size()));
    }
    a.bytes = {};

    ToolRun x = run_tool(dir, {"x", "big.rar", "out/"});
    EXPECT_EQ(x.status, 0);
    EXPECT_LE(x.peak_kib, kPeakLimitKiB);
    uint64_t size = 0;
    EXPECT_EQ(file_crc(dir / "out/big.bin", size), a.crc);
    EXPECT_EQ(size, a.unp_size);
    fs::remove(dir / "out/big.bin");

    ToolRun t = run_tool(dir, {"t", "big.rar"});
    EXPECT_EQ(t.status, 0);
    EXPECT_LE(t.peak_kib, kPeakLimitKiB);

    ToolRun p = run_tool(dir, {"p", "big.rar", "big.bin"});
    EXPECT_EQ(p.status, 0);
    EXPECT_LE(p.peak_kib, kPeakLimitKiB);
    EXPECT_EQ(p.out_size, a.unp_size);
    EXPECT_EQ(p.out_crc, a.crc);
}

// An entry failing its CRC check: x says so, and neither leaves a partial file nor
// touches a file of that name that was there before, even when told to overwrite. p has printed the bytes by then
// and says so as well.
TEST_F(BigEntry, FailedEntryLeavesNoFileBehind) {
    std::vector<RarWriteEntry> entries(2);
    entries[0].name = "keep.txt";
    entries[0].data = sample_text(300000, 32);
    entries[1].name = "new.txt";
    entries[1].data = sample_text(200000, 33);
    RarWriteOptions o;
    o.password = "right";
    ASSERT_EQ(rarwrite_to_file(entries, o, path("locked.rar").c_str()), RarWriteStatus::ok);
    {
        std::ofstream(dir / "keep.txt") << "old contents";
    }
    ToolRun x = run_tool(dir, {"x", "-o+", "-pwrong", "locked.rar"});
    EXPECT_EQ(x.status, 1);
    std::ifstream err(dir / "stderr.txt");
    std::string text((std::istreambuf_iterator<char>(err)), {});
    EXPECT_NE(text.find("keep.txt: cannot unpack (wrong password, damaged or unsupported)"), std::string::npos) << text;
    EXPECT_NE(text.find("new.txt: cannot unpack"), std::string::npos) << text;
    std::ifstream kept(dir / "keep.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "old contents");
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "keep.txt" || name == "locked.rar" || name == "stderr.txt") << name;
    }

    ToolRun p = run_tool(dir, {"p", "-pwrong", "locked.rar", "new.txt"});
    EXPECT_EQ(p.status, 1);
}

// Adding to an archive writes it anew with the entries it had; large ones wait in
// files beside it on the way, which are gone afterwards. Stored, to keep it quick.
TEST_F(BigEntry, AddingKeepsLargeEntries) {
    std::vector<uint8_t> large = sample_binary((17u << 20) + 5, 34);
    {
        std::ofstream(dir / "large.bin", std::ios::binary).write(reinterpret_cast<const char*>(large.data()), long(large.size()));
        std::ofstream(dir / "small.txt") << "small";
    }
    ASSERT_EQ(run_tool(dir, {"a", "-m0", "-pkey", "arc.rar", "large.bin"}).status, 0);
    fs::remove(dir / "large.bin");
    ASSERT_EQ(run_tool(dir, {"a", "-m0", "-pkey", "arc.rar", "small.txt"}).status, 0);
    crc32_init_table();
    ToolRun p = run_tool(dir, {"p", "-pkey", "arc.rar", "large.bin"});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out_size, large.size());
    EXPECT_EQ(p.out_crc, ~crc32_update(0xFFFFFFFF, large.data(), large.size()));
    EXPECT_EQ(run_tool(dir, {"p", "-pkey", "arc.rar", "small.txt"}).out_size, 5u);
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "small.txt" || name == "arc.rar" || name == "stderr.txt") << name;
    }
}

}  // namespace
