// Archive structure, stored entries, request handling and the debug log.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "rar/rar_reader.h"
#include "tests/rar/rar_fixture.h"

namespace {

// Checks how the reader finds, refuses and hands out entries stored without compression, and what
// it writes to its debug log. An archive, or a few raw bytes, is put together in memory and
// written to a scratch file, then one entry is extracted by name and its result code, bytes, size
// or log text is compared with stated values. A LogFolder must exist before the extraction whose
// messages are wanted, because the text is fetched afterwards. The password buffer of the global
// rar_reader is the only reader state inspected directly.
Bytes pattern(size_t n)
{
    Bytes b(n);
    // The product alone would repeat every 256 bytes. The shifted term adds 8 over that span, so
    // byte 0 is 0 and byte 256 is 8, and the sequence repeats only after 8192 bytes, beyond the
    // largest size used here.
    for (size_t i = 0; i < n; i++)
        b[i] = uint8_t(i * 31 + (i >> 5));
    return b;
}

// Built by append: GCC 12 warns falsely on "literal" + std::to_string().
std::string numbered(const char* prefix, size_t n)
{
    std::string s = prefix;
    s.append(std::to_string(n));
    return s;
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // Moves on by one character, not by the length of the match, so overlapping hits count: "aa"
    // occurs twice in "aaa".
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        n++;
    return n;
}

}  // namespace

TEST(RarStructure, RefusedFiles)
{
    struct Case {
        const char* label;
        Bytes bytes;
        const char* first;
        const char* second;
    };
    // The last case holds the whole seven-byte signature but only three bytes of the main header
    // behind it.
    const Case cases[] = {
        {"short", text_bytes("Rar!"), "Not a RAR file", nullptr},
        {"old", text_bytes("RE~^\x01\x02\x03\x04\x05"), "Attention: format as OLD detected! Can't handel archive!",
         "Not a RAR file"},
        {"other", text_bytes("PK\x03\x04 not this kind"), "unknown archive type (only plain RAR ", "Not a RAR file"},
        {"main header cut", Bytes{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, 1, 2, 3}, "Not a RAR file", nullptr},
    };
    for (const Case& c : cases) {
        LogFolder log;
        Extracted x = extract(write_scratch(c.label, c.bytes), "a.txt");
        EXPECT_EQ(x.result, 0) << c.label;
        EXPECT_TRUE(x.pointer_null) << c.label;
        EXPECT_EQ(x.size, 0u) << c.label;
        std::string text = log.text();
        size_t first = text.find(c.first);
        EXPECT_NE(first, std::string::npos) << c.label;
        if (c.second) {
            EXPECT_GT(text.find(c.second), first) << c.label;
        }
    }
    LogFolder log;
    EXPECT_EQ(extract((scratch_folder() / "no-such.rar").string(), "a").result, 0);
    EXPECT_NE(log.text().find("Error opening file."), std::string::npos);
}

TEST(RarStructure, MainHeaderSignatureTwin)
{
    Bytes a = archive_bytes({stored_entry("a.txt", text_bytes("twin"))});
    // Seven bytes leave out the string's terminator, which would otherwise overwrite the first
    // byte of the main header.
    std::memcpy(a.data(), "Mivelo!", 7);
    Extracted x = extract(write_scratch("twin.rar", a), "a.txt");
    EXPECT_EQ(x.result, 1);
    EXPECT_EQ(x.data, text_bytes("twin"));
}

TEST(RarStructure, EntriesFoundAndRefused)
{
    FixtureEntry newer = stored_entry("new.bin", pattern(10));
    newer.unp_ver = 29;
    FixtureEntry broken = stored_entry("broken.bin", pattern(33));
    // A wrong header checksum is only reported: the entry must still come out whole, with result
    // 1.
    broken.break_header_crc = true;
    FixtureEntry empty = stored_entry("empty.bin", {});
    FixtureEntry comment = stored_entry("comment.bin", pattern(40));
    comment.header_extra = text_bytes("header bytes behind the name: a comment or extended times");
    // Requested below by its first 259 characters, so the reader has to match on the name cut to
    // that length.
    std::string long_name(300, 'n');
    FixtureEntry long_entry = stored_entry(long_name, pattern(50));
    FixtureEntry bad_crc = stored_entry("badcrc.bin", pattern(20));
    // One flipped bit in the stated checksum makes intact data fail the check.
    bad_crc.file_crc ^= 1;
    FixtureEntry huge = stored_entry("huge.bin", pattern(8));
    huge.unp_size = 0xFFFFFFF0u;
    FixtureEntry grown = stored_entry("grown.bin", pattern(64));
    grown.unp_size = 65;  // a stored entry cannot be bigger than its packed data
    // The order matters: new.bin comes first, so each other search has to pass it. Of the two
    // entries named "twice" the first must win, and as pattern(5) is the beginning of pattern(6),
    // only the length tells them apart.
    const std::string path = write_scratch(
        "entries.rar", archive_bytes({newer, broken, empty, comment, long_entry, stored_entry("twice", pattern(5)),
                                      stored_entry("twice", pattern(6)), bad_crc, huge, grown}));

    struct Case {
        std::string name;
        int result;
        Bytes data;
        const char* message;
    };
    const char* no_memory = "can't allocate memory for the file decompression";
    const Case cases[] = {
        {"new.bin", 0, {}, "unknown compression method"},
        // Skipped without a version check when it is not the requested one.
        {"broken.bin", 1, pattern(33), "file header broken"},
        {"empty.bin", 1, {}, nullptr},
        {"comment.bin", 1, pattern(40), nullptr},
        {long_name.substr(0, 259), 1, pattern(50), nullptr},
        {"twice", 1, pattern(5), nullptr},
        {"badcrc.bin", 0, {}, "CRC32 error - file couldn't be decompressed correctly!"},
        {"huge.bin", 0, {}, no_memory},
        // Claims more than its data hold: cut off, it fails its check like any short entry.
        {"grown.bin", 0, {}, "CRC32 error - file couldn't be decompressed correctly!"},
        {"absent.bin", 0, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20));
        LogFolder log;
        Extracted x = extract(path, c.name);
        EXPECT_EQ(x.result, c.result);
        EXPECT_EQ(x.data, c.data);
        EXPECT_EQ(x.size, c.data.size());
        // A null pointer means failure, never emptiness: empty.bin succeeds with size 0 and must
        // still return a pointer.
        EXPECT_EQ(x.pointer_null, c.result == 0);
        std::string text = log.text();
        if (c.message) {
            EXPECT_NE(text.find(c.message), std::string::npos);
        }
        EXPECT_EQ(text.find("unknown compression method") != std::string::npos, c.name == "new.bin");
        if (c.result == 0) {
            // Required after each failure, in addition to the specific message. For absent.bin,
            // which has no such message, it is the only text looked for.
            EXPECT_NE(text.find("Error - couldn't extract >" + c.name + "< and allocated 0 Bytes of unused memory!"),
                      std::string::npos);
        }
    }
}

TEST(RarStructure, SubBlockEndsTheSearch)
{
    Bytes a = archive_bytes({stored_entry("first", pattern(3))});
    // Little-endian block: two checksum bytes, type 0x77, flags 0x8000 (a data size follows),
    // header size 11, data size 4, then the four data bytes. The header adds up as 2 + 1 + 2 + 2 +
    // 4 = 11.
    Bytes sub = {0, 0, 0x77, 0x00, 0x80, 11, 0, 4, 0, 0, 0, 1, 2, 3, 4};
    a.insert(a.end(), sub.begin(), sub.end());
    Bytes tail = archive_bytes({stored_entry("second", pattern(4))});
    // Skips the 7-byte signature and the 13-byte main header, so that "second" follows the
    // sub-block as a further entry of the same archive.
    a.insert(a.end(), tail.begin() + 20, tail.end());
    const std::string path = write_scratch("sub.rar", a);
    EXPECT_EQ(extract(path, "first").result, 1);
    LogFolder log;
    EXPECT_EQ(extract(path, "second").result, 0);
    EXPECT_NE(log.text().find("Sorry, sub-headers not supported."), std::string::npos);
}

TEST(RarStructure, EncryptedStoredEntries)
{
    const char* password = "snorkelbakterieost";
    std::vector<FixtureEntry> entries;
    // Chosen around the cipher's 16-byte blocks: 15 falls one short, 16 fits exactly, 17 spills
    // one byte into a second block, and 4096 and 4097 do the same after 256 blocks.
    const size_t sizes[] = {0, 1, 15, 16, 17, 87, 4096, 4097};
    for (size_t n : sizes)
        entries.push_back(stored_entry(numbered("e", n), pattern(n), password));
    const std::string path = write_scratch("crypt.rar", archive_bytes(entries));
    for (size_t n : sizes) {
        Extracted x = extract(path, numbered("e", n), password);
        EXPECT_EQ(x.result, 1) << n;
        EXPECT_EQ(x.data, pattern(n)) << n;
        // An empty entry has no bytes that a wrong key could spoil, so its check passes with any
        // password.
        if (n > 0) {
            // Without the password (null or empty) the cipher text fails its check.
            EXPECT_EQ(extract(path, numbered("e", n), nullptr).result, 0) << n;
            EXPECT_EQ(extract(path, numbered("e", n), "").result, 0) << n;
        }
    }
    // Each password length takes its own key schedule through a whole extraction.
    for (int length : {1, 15, 16, 17, 255}) {
        std::string pw(size_t(length), 'k');
        std::string p = write_scratch(numbered("pw", size_t(length)), archive_bytes({stored_entry("s", pattern(99), pw.c_str())}));
        EXPECT_EQ(extract(p, "s", pw.c_str()).data, pattern(99)) << length;
    }
    EXPECT_EQ(extract(path, "e17", std::string(256, 'k').c_str()).result, 0);  // longer than allowed

    // Entries enciphered for versions before 2.0 are read as they are, with a note each read.
    FixtureEntry old = stored_entry("old", pattern(40));
    // Only the header is changed to say encrypted; the data stay plain. That is why reading them
    // as they are gives back the pattern.
    old.flags |= 0x0004;
    old.unp_ver = 15;
    LogFolder log;
    Extracted x = extract(write_scratch("old.rar", archive_bytes({old})), "old", password);
    EXPECT_EQ(x.data, pattern(40));
    EXPECT_NE(log.text().find("Old Crypt() not supported!"), std::string::npos);
}

TEST(RarStructure, PasswordWipedAndNeverLogged)
{
    const char* password = "hemmeligpassordxyz";
    const std::string path = write_scratch("wipe.rar", archive_bytes({stored_entry("x", pattern(20), password)}));
    LogFolder log;
    EXPECT_EQ(extract(path, "x", password).result, 1);
    EXPECT_EQ(extract(path, "x", "hemmeligfeil").result, 0);
    EXPECT_EQ(extract(path, "missing", password).result, 0);
    // Looks at the buffer after the last call, the one that found no entry, so the wipe must also
    // happen on that way out.
    for (char c : rar_reader.password)
        ASSERT_EQ(c, 0);
    std::string text = log.text();
    // Both passwords begin with these letters, so one search covers the right and the wrong one.
    EXPECT_EQ(text.find("hemmelig"), std::string::npos);
    // Shows that the log was really written; an empty log would pass the search above as well.
    EXPECT_NE(text.find("CRC32 error"), std::string::npos);
}

TEST(RarLog, BannerOnceEntriesAppended)
{
    const std::string path = write_scratch("log.rar", archive_bytes({stored_entry("x", pattern(20))}));
    LogFolder log;
    EXPECT_EQ(extract(path, "x").result, 1);
    EXPECT_EQ(extract(path, "y").result, 0);
    std::string text = log.text();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("Debug log of the TUSSE archive reader by Tussebanden\n"
                         "~^~~~~~~~~~~~~~~~~~~~~~~~~~~~~^~\n(executable compiled on ", 0),
              0u);
    EXPECT_EQ(count_of(text, "Tussebanden"), 1u);
    // The day may be padded with a space, as __DATE__ does for days below 10. The final space
    // already belongs to the first entry's indentation.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(compiled on [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} at [0-9]{2}:[0-9]{2}:[0-9]{2}\)\n\n )")));
    // An entry is two lines: padded milliseconds with the source line, then the message behind 14
    // spaces and a dash. The group captures the message alone, so times and line numbers may vary
    // freely.
    std::regex entry(R"( {1,8}[0-9]{1,8} ms \(line [0-9]+ in rar_extract\.cpp\):\n {14}- ([^\n]*)\n)");
    std::vector<std::string> messages;
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it)
        messages.push_back((*it)[1]);
    // Two messages for each call, an opening and an outcome, in the order of the calls.
    std::vector<std::string> expected = {
        "Extracting >x< from archive >" + path + "<", "Extracted 20 Bytes.", "Extracting >y< from archive >" + path + "<",
        "Error - couldn't extract >y< and allocated 0 Bytes of unused memory!"};
    EXPECT_EQ(messages, expected);
}

TEST(RarLog, NoLogWithoutItsFolder)
{
    const std::string path = write_scratch("nolog.rar", archive_bytes({stored_entry("x", pattern(20))}));
    LogFolder log(false);
    Extracted x = extract(path, "x");
    EXPECT_EQ(x.result, 1);
    EXPECT_EQ(x.data, pattern(20));
    EXPECT_FALSE(log.log_exists());
    // The reader must not create the missing folder itself; extraction simply goes on without a
    // log.
    EXPECT_FALSE(std::filesystem::exists(log.folder() / std::filesystem::path(TUSSE_RAR_LOG_PATH).parent_path()));
}
