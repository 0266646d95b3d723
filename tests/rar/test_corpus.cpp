// Real archives made by other archivers (../shared/rar-corpus, never copied here).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/rar/rar_fixture.h"

namespace {

// Runs the reader on archives from a shared corpus folder and compares result, size, bytes and log
// text with known values. The fixture skips its tests when the folder is absent, so a checkout
// without the corpus still passes. Two tests go through fixed names and passwords; the third takes
// its names from a small header walk that is independent of the reader. The folder has to be an
// absolute path, because LogFolder changes the working folder while archives and expected files
// are being opened.
const std::filesystem::path corpus = std::filesystem::path(TUSSE_SHARED_DIR) / "rar-corpus";

Bytes read_file(const std::filesystem::path& path)
{
    // Binary mode keeps CR LF pairs as they are. A file that can't be opened gives an empty
    // vector, which then fails the comparison with extracted bytes.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Names of the file entries, read straight from the block structure.
std::vector<std::string> entry_names(const Bytes& a)
{
    std::vector<std::string> names;
    // The first header follows the 7-byte signature and has its size in its own bytes 5 and 6,
    // hence a[12] and a[13]. With a size of 13 the walk starts at 20.
    size_t p = 7 + (a[12] | a[13] << 8);
    while (p + 32 <= a.size()) {
        uint32_t head_size = a[p + 5] | a[p + 6] << 8;
        // The top flag bit says that a data size follows the common 7 header bytes; without it the
        // block is its header alone. The cast keeps the highest byte from being shifted into the
        // sign bit of an int.
        uint32_t data = (a[p + 4] & 0x80) ? a[p + 7] | a[p + 8] << 8 | a[p + 9] << 16 | uint32_t(a[p + 10]) << 24 : 0;
        if (a[p + 2] == 0x74)
            names.emplace_back(reinterpret_cast<const char*>(&a[p + 32]), a[p + 26] | a[p + 27] << 8);
        // A header size of 0 with no data would leave p where it is and loop forever.
        if (head_size < 7)
            break;
        p += head_size + data;
    }
    return names;
}

class RarCorpus : public ::testing::Test {
protected:
    // A skip raised in SetUp also keeps the test body from running.
    void SetUp() override
    {
        if (!std::filesystem::is_directory(corpus))
            GTEST_SKIP() << "no archive corpus at " << corpus << ": real-archive checks skipped";
    }
};

}  // namespace

TEST_F(RarCorpus, EntriesGiveWhatTheCorpusSays)
{
    struct Case {
        const char* archive;
        const char* name;
        const char* password;
        int result;
        const char* expected_file;  // or null
        uint32_t size;
        const char* message;  // must be in the log, or null
    };
    const char* crc_error = "CRC32 error - file couldn't be decompressed correctly!";
    // Each row looks for one message, so an archive that logs two has two rows. A wrong or missing
    // password shows up as a CRC error.
    const Case cases[] = {
        {"junrar__BoatModernEnglish-regular-unpack20.rar", "BoatModernEnglish.wav", nullptr, 1,
         "junrar__BoatModernEnglish.wav.expected", 56464, nullptr},
        {"junrar__BoatModernEnglish-regular-unpack20.rar", "LICENSE.txt", nullptr, 1, nullptr, 107, nullptr},
        {"junrar__BoatModernEnglish-regular-unpack15-win.rar", "BoatModernEnglish.wav", nullptr, 0, nullptr, 0,
         crc_error},
        {"sharpcompress__Rar2.rar", "exe\\test.exe", nullptr, 1, "sharpcompress__Original__test.exe.expected", 45056,
         nullptr},
        {"sharpcompress__Rar2.rar", "EXE/TEST.EXE", nullptr, 1, "sharpcompress__Original__test.exe.expected", 45056,
         nullptr},
        {"sharpcompress__Rar2.rar", "exe_test.exe", nullptr, 1, "sharpcompress__Original__test.exe.expected", 45056,
         nullptr},
        {"sharpcompress__Rar2.rar", "jpg\\test.jpg", nullptr, 1, "sharpcompress__Original__test.jpg.expected", 40372,
         nullptr},
        {"rarfile__rar202-comment-nopsw.rar", "FILE1.TXT", nullptr, 1, "rarfile__FILE1.TXT.file1.expected", 7, nullptr},
        {"rarfile__rar202-comment-nopsw.rar", "FILE2.TXT", nullptr, 1, "rarfile__FILE2.TXT.file2.expected", 7, nullptr},
        {"rarfile__rar202-comment-psw.rar", "FILE1.TXT", "password", 1, "rarfile__FILE1.TXT.file1.expected", 7, nullptr},
        {"rarfile__rar202-comment-psw.rar", "FILE2.TXT", "password", 1, "rarfile__FILE2.TXT.file2.expected", 7, nullptr},
        {"rarfile__rar202-comment-psw.rar", "FILE2.TXT", nullptr, 0, nullptr, 0, crc_error},
        {"rarfile__rar202-comment-psw.rar", "FILE1.TXT", "wrong", 0, nullptr, 0, crc_error},
        // The sub-block stands behind file.txt, so only names looked for past it meet it.
        {"rarfile__rar2-unix-owner.rar", "file.txt", nullptr, 1, nullptr, 4, nullptr},
        {"rarfile__rar2-unix-owner.rar", "other.txt", nullptr, 0, nullptr, 0, "Sorry, sub-headers not supported."},
        {"junrar__rar20-password-stored.rar", "SECRET.TXT", "password", 1, nullptr, 87, nullptr},
        {"libarchive__test_read_format_rar.rar", "test.txt", nullptr, 1, "libarchive__test.txt.expected", 20, nullptr},
        {"libarchive__test_read_format_rar.rar", "testdir/test.txt", nullptr, 1, "libarchive__test.txt.expected", 20,
         nullptr},
        {"junrar__rar4.rar", "FILE1.TXT", nullptr, 0, nullptr, 0, "unknown compression method"},
        {"junrar__rar5.rar", "anything", nullptr, 0, nullptr, 0,
         "unknown archive type (only plain RAR supported (normal and solid archives), SFX and Volumes are NOT "
         "supported!)"},
        {"junrar__rar5.rar", "anything", nullptr, 0, nullptr, 0, "Not a RAR file"},
        {"junrar__rar14-solid.rar", "anything", nullptr, 0, nullptr, 0,
         "Attention: format as OLD detected! Can't handel archive!"},
        {"junrar__rar14-solid.rar", "anything", nullptr, 0, nullptr, 0, "Not a RAR file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.name);
        // Made anew for each row, so a message logged by an earlier row can't satisfy this one.
        LogFolder log;
        Extracted x = extract((corpus / c.archive).string(), c.name, c.password);
        EXPECT_EQ(x.result, c.result);
        EXPECT_EQ(x.size, c.size);
        EXPECT_EQ(x.pointer_null, c.result == 0);
        if (c.expected_file) {
            EXPECT_EQ(x.data, read_file(corpus / c.expected_file));
        }
        if (c.message) {
            EXPECT_NE(log.text().find(c.message), std::string::npos);
        } else {
            // Rows without a message are the ones expected to succeed.
            EXPECT_EQ(log.text().find("Error - couldn't"), std::string::npos);
        }
    }
}

TEST_F(RarCorpus, StoredEncryptedEntryEndingInsideABlock)
{
    Extracted x = extract((corpus / "junrar__rar20-password-stored.rar").string(), "SECRET.TXT", "password");
    // Must stop here on failure: with empty text, size() - 2 wraps around and substr throws.
    ASSERT_EQ(x.result, 1);
    std::string text(x.data.begin(), x.data.end());
    // 87 is 5 * 16 + 7, so only 7 bytes of the sixth cipher block belong to the entry.
    EXPECT_EQ(text.size(), 87u);
    EXPECT_EQ(text.substr(0, 4), "RAR ");
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(RarCorpus, EveryEntryOfTheDosArchiveExtracts)
{
    const std::filesystem::path path = corpus / "zxtune__AY.RAR";
    std::vector<std::string> names = entry_names(read_file(path));
    // Without this count, a walk that ended early would leave entries untested and still pass.
    ASSERT_EQ(names.size(), 87u);
    for (const std::string& name : names) {
        Extracted x = extract(path.string(), name);
        EXPECT_EQ(x.result, 1) << name;
        EXPECT_GT(x.size, 0u) << name;
    }
}
