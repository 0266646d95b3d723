// The tusse-rar command as a user runs it: add, list, test, extract, print, the
// refusal of entry names that would land outside the target folder, and names that
// try to steer the terminal.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "rar/rar_crc.h"
#include "rarwrite_support.h"
#include "tests/support/process.h"
#include "tools/rarwrite/rarlist.h"
#include "tools/rarwrite/samples.h"

namespace {

namespace fs = std::filesystem;

class Cli : public ScratchDir {
protected:
    // Runs the tool in the scratch folder; stdout captured, stderr to a file. `prefix`
    // goes in front in the shell (a time limit, a file size limit).
    CommandRun tool(const std::string& args, const std::string& prefix = "") {
        return command_run("cd '" + dir.string() + "' && " + prefix + "'" TUSSE_RAR_TOOL "' " + args + " 2>stderr.txt");
    }
    void put(const std::string& name, const std::vector<uint8_t>& data) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), long(data.size()));
    }
    std::vector<uint8_t> get(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    std::string err() {
        std::ifstream f(dir / "stderr.txt");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(Cli, AddListTestExtractPrint) {
    const std::vector<uint8_t> text = sample_text(70000, 21), audio = sample_audio(90000, 2, 22);
    put("in/notes.txt", text);
    put("in/sub/tone.raw", audio);
    put("in/empty", {});

    CommandRun add = tool("a -s -mm -m4 -psesam out.rar in");
    ASSERT_EQ(add.exit_code, 0) << err();
    EXPECT_NE(add.out.find("3 entries"), std::string::npos) << add.out;

    CommandRun list = tool("l out.rar");
    ASSERT_EQ(list.exit_code, 0) << err();
    EXPECT_NE(list.out.find("(solid)"), std::string::npos) << list.out;
    // Backslashes are shown doubled, as every escaping backslash would be.
    EXPECT_NE(list.out.find("in\\sub\\tone.raw"), std::string::npos) << list.out;
    crc32_init_table();
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", ~crc32_update(0xFFFFFFFF, text.data(), text.size()));
    EXPECT_NE(list.out.find(crc), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("70000"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("*+-"), std::string::npos) << "encrypted, continued flags: " << list.out;

    CommandRun test = tool("t -psesam out.rar");
    EXPECT_EQ(test.exit_code, 0) << test.out;
    EXPECT_NE(test.out.find("all entries OK"), std::string::npos);
    CommandRun wrong = tool("t -psesan out.rar");
    EXPECT_EQ(wrong.exit_code, 1) << wrong.out;
    EXPECT_NE(wrong.out.find("FAILED"), std::string::npos);

    ASSERT_EQ(tool("x -psesam out.rar dest/").exit_code, 0) << err();
    EXPECT_TRUE(get(dir / "dest/in/notes.txt") == text);
    EXPECT_TRUE(get(dir / "dest/in/sub/tone.raw") == audio);
    EXPECT_TRUE(fs::exists(dir / "dest/in/empty"));
    EXPECT_EQ(fs::file_size(dir / "dest/in/empty"), 0u);

    // Names match loosely, as in the reader: case and separators do not matter.
    CommandRun print = tool("p -psesam out.rar IN/SUB/TONE.RAW");
    ASSERT_EQ(print.exit_code, 0) << err();
    EXPECT_TRUE(std::vector<uint8_t>(print.out.begin(), print.out.end()) == audio);

    // An entry named loosely is extracted under the archive's own name.
    ASSERT_EQ(tool("x -psesam out.rar IN_SUB/TONE.RAW named/").exit_code, 0) << err();
    EXPECT_TRUE(get(dir / "named/in/sub/tone.raw") == audio);
    EXPECT_FALSE(fs::exists(dir / "named/IN_SUB"));

    CommandRun missing = tool("p -psesam out.rar in/nothing");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(err().find("no such entry"), std::string::npos);

    // Adding to an existing archive keeps what it had and replaces same-named entries.
    const std::vector<uint8_t> text2 = sample_text(1000, 23);
    put("in/notes.txt", text2);
    ASSERT_EQ(tool("a -psesam out.rar in/notes.txt").exit_code, 0) << err();
    CommandRun again = tool("p -psesam out.rar in/notes.txt");
    EXPECT_TRUE(std::vector<uint8_t>(again.out.begin(), again.out.end()) == text2);
    EXPECT_EQ(tool("t -psesam out.rar").exit_code, 0);
    EXPECT_NE(tool("l out.rar").out.find("3 entries"), std::string::npos);
}

TEST_F(Cli, UsageErrors) {
    const char* bad[] = {"", "q out.rar", "a out.rar", "a -m9 out.rar x", "l", "x -z out.rar"};
    for (const char* args : bad) EXPECT_EQ(tool(args).exit_code, 2) << args;
    CommandRun help = tool("--help");
    EXPECT_EQ(help.exit_code, 0);
    for (const char* word : {"-p<password>", "-s", "-m0", "-mm", " a ", " l ", " t ", " x ", " p "})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    CommandRun version = tool("--version");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "tusse-rar " TUSSE_VERSION "\n");
    EXPECT_EQ(tool("a out.rar ../escape").exit_code, 2);
    EXPECT_EQ(tool("a out.rar /etc/hostname").exit_code, 2);
    EXPECT_FALSE(fs::exists(dir / "out.rar"));
}

// The writer refuses such names, so the archive is written with harmless names of the
// same length and patched afterwards, header CRC included.
TEST_F(Cli, ExtractionNeverLeavesTheTargetFolder) {
    const std::vector<std::string> evil = {"..\\..\\evil1", "\\tmp\\evil02", "ok\\..\\..\\e3", "c:\\evil0004"};
    std::vector<RarWriteEntry> entries;
    for (size_t i = 0; i < evil.size(); i++) entries.push_back({std::string(evil[i].size(), char('a' + i)), {1, 2, 3}});
    entries.push_back({"fine.txt", {4, 5, 6}});
    std::vector<uint8_t> bytes;
    RarWriteOptions o;
    o.level = 0;
    ASSERT_EQ(rarwrite_to_memory(entries, o, bytes), RarWriteStatus::ok);
    crc32_init_table();
    size_t at = 20;
    for (const std::string& name : evil) {
        std::copy(name.begin(), name.end(), bytes.begin() + long(at + 32));
        uint32_t crc = ~crc32_update(0xFFFFFFFF, &bytes[at + 2], 30 + name.size());
        bytes[at] = uint8_t(crc);
        bytes[at + 1] = uint8_t(crc >> 8);
        at += 32 + name.size() + 3;
    }
    put("evil.rar", bytes);
    fs::create_directories(dir / "deep/er");

    CommandRun x = tool("x evil.rar deep/er/");
    EXPECT_EQ(x.exit_code, 1);
    EXPECT_NE(err().find("leaves the target folder"), std::string::npos);
    EXPECT_TRUE(get(dir / "deep/er/fine.txt") == std::vector<uint8_t>({4, 5, 6}));
    // Nothing but fine.txt appeared anywhere in the scratch tree.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        EXPECT_EQ(name.find("evil0"), std::string::npos) << e.path();
        EXPECT_EQ(name.find("e3"), std::string::npos) << e.path();
    }
    EXPECT_FALSE(fs::exists("/tmp/evil02"));
    // Printing by name is no file write and stays allowed.
    EXPECT_EQ(tool("p evil.rar '..\\..\\evil1'").exit_code, 0);
}

// A terminal would act on these bytes: none may reach it unescaped. Lines end in '\n'.
void expect_no_controls(const std::string& text, const char* what) {
    for (size_t i = 0; i < text.size(); i++) {
        // Where char is signed, 0x9B would be negative and compare below 0x20; the cast gives its
        // real value.
        uint8_t b = uint8_t(text[i]);
        // Stricter than the display rule: 0x80 to 0x9F is reported even inside a valid UTF-8
        // letter. The å used below is C3 A5 and passes, but a name with C3 9B would fail here
        // although it is rightly shown as it is.
        bool control = (b < 0x20 && b != '\n') || b == 0x7F || (b >= 0x80 && b <= 0x9F);
        EXPECT_FALSE(control) << what << ": byte " << int(b) << " at " << i << " in\n" << text;
    }
}

size_t lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

TEST_F(Cli, NamesThatSteerTheTerminalAreShownEscaped) {
    struct Name {
        std::string raw, shown, on_disk;
    };
    const std::vector<Name> names = {
        {"\033]0;pwned\007", "\\033]0;pwned\\a", "\033]0;pwned\007"},
        {"\033[31mred", "\\033[31mred", "\033[31mred"},
        {"\033[2J", "\\033[2J", "\033[2J"},
        {"two\nlines", "two\\nlines", "two\nlines"},
        {"bell\a", "bell\\a", "bell\a"},
        {"\xc2\x9b" "2J", "\\302\\233" "2J", "\xc2\x9b" "2J"},
        {"raw\x9b" "2J", "raw\\233" "2J", "raw\x9b" "2J"},
        {"dir\\bl\xc3\xa5", "dir\\bl\xc3\xa5", "dir/bl\xc3\xa5"},
    };
    // Each entry holds its own raw name: p must print contents as they are.
    std::vector<RarWriteEntry> entries;
    std::string contents;
    for (const Name& n : names) {
        entries.push_back({n.raw, std::vector<uint8_t>(n.raw.begin(), n.raw.end())});
        contents += n.raw;
    }
    RarWriteOptions o;
    o.password = "sesam";
    ASSERT_EQ(rarwrite_to_file(entries, o, path("names.rar").c_str()), RarWriteStatus::ok);

    CommandRun list = tool("l names.rar");
    ASSERT_EQ(list.exit_code, 0) << err();
    expect_no_controls(list.out, "l");
    EXPECT_EQ(lines(list.out), names.size() + 4) << list.out;
    for (const Name& n : names) EXPECT_NE(list.out.find("   " + n.shown + "\n"), std::string::npos) << n.shown;

    CommandRun test = tool("t -psesam names.rar");
    ASSERT_EQ(test.exit_code, 0) << test.out;
    expect_no_controls(test.out, "t");
    EXPECT_EQ(lines(test.out), names.size() + 1) << test.out;
    for (const Name& n : names) EXPECT_NE(test.out.find(n.shown + " "), std::string::npos) << n.shown;

    CommandRun print = tool("p -psesam names.rar");
    ASSERT_EQ(print.exit_code, 0) << err();
    EXPECT_EQ(print.out, contents);

    ASSERT_EQ(tool("x -psesam names.rar dest/").exit_code, 0) << err();
    EXPECT_EQ(err(), "");
    for (const Name& n : names) {
        fs::path file = dir / "dest" / n.on_disk;
        EXPECT_TRUE(get(file) == std::vector<uint8_t>(n.raw.begin(), n.raw.end())) << n.shown;
    }

    // The messages that quote a name: a failed entry (x, p, t), a refused write and a
    // name given on the command line that no entry has.
    for (const char* command : {"x -pwrong names.rar wrong/", "p -pwrong names.rar"}) {
        CommandRun failed = tool(command);
        EXPECT_EQ(failed.exit_code, 1) << command;
        std::string messages = err();
        expect_no_controls(messages, command);
        EXPECT_EQ(lines(messages), names.size()) << messages;
        for (const Name& n : names)
            EXPECT_NE(messages.find("tusse-rar: " + n.shown + ": cannot unpack"), std::string::npos) << n.shown;
    }
    CommandRun wrong = tool("t -pwrong names.rar");
    expect_no_controls(wrong.out, "t, wrong password");
    EXPECT_NE(wrong.out.find(names[0].shown + " "), std::string::npos) << wrong.out;

    fs::create_directories(dir / "blocked" / names[2].raw);
    EXPECT_EQ(tool("x -psesam names.rar blocked/").exit_code, 1);
    expect_no_controls(err(), "x, blocked");
    EXPECT_NE(err().find("tusse-rar: blocked/" + names[2].shown + ": a folder of that name exists\n"), std::string::npos)
        << err();

    EXPECT_EQ(tool("p names.rar \"$(printf '\\033[31mnone')\"").exit_code, 1);
    expect_no_controls(err(), "p, no such entry");
    EXPECT_NE(err().find("tusse-rar: \\033[31mnone: no such entry"), std::string::npos) << err();
}

}  // namespace

// Hostile input: FIFOs and devices, full disks, links in the target, existing files,
// equal names, folder entries and Unicode names.
namespace {

using Bytes = std::vector<uint8_t>;

Bytes archive_of(const std::vector<RarWriteEntry>& entries, int level = 0) {
    RarWriteOptions o;
    o.level = level;
    Bytes out;
    EXPECT_EQ(rarwrite_to_memory(entries, o, out), RarWriteStatus::ok);
    return out;
}

uint32_t le(const Bytes& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes; i-- > 0;) v = v << 8 | b[at + size_t(i)];
    return v;
}

void set_le(Bytes& b, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Offset of the n-th file header of a writer's archive (no blocks but file headers).
size_t header_at(const Bytes& b, int n) {
    size_t at = 7 + 13;
    for (int i = 0; i < n; i++) at += le(b, at + 5, 2) + le(b, at + 7, 4);
    return at;
}

void seal(Bytes& b, size_t at) {
    crc32_init_table();
    set_le(b, at, ~crc32_update(0xFFFFFFFF, b.data() + at + 2, le(b, at + 5, 2) - 2) & 0xFFFF, 2);
}

// Gives the n-th entry another name field (the plain name, a zero byte, the Unicode
// form), with flag 0x0200.
void set_name_field(Bytes& b, int n, const Bytes& field) {
    size_t at = header_at(b, n);
    uint32_t old_size = le(b, at + 26, 2);
    b.erase(b.begin() + long(at + 32), b.begin() + long(at + 32 + old_size));
    b.insert(b.begin() + long(at + 32), field.begin(), field.end());
    set_le(b, at + 3, le(b, at + 3, 2) | 0x0200, 2);
    set_le(b, at + 5, uint32_t(32 + field.size()), 2);
    set_le(b, at + 26, uint32_t(field.size()), 2);
    seal(b, at);
}

}  // namespace

// No command waits on a FIFO or reads a device without end: the archive must be a
// regular file, and a takes regular files only. Each run has a time limit, so a
// regression fails (status 124) instead of hanging.
TEST_F(Cli, NeverWaitsOnAFifoNorReadsADeviceWithoutEnd) {
    ASSERT_EQ(mkfifo(path("fifo.rar").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(path("fifo.in").c_str(), 0600), 0);
    put("plain.txt", {'o', 'k'});
    const struct {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"l fifo.rar", 2, "fifo.rar: not a regular file"},
        {"t fifo.rar", 2, "fifo.rar: not a regular file"},
        {"x fifo.rar out/", 2, "fifo.rar: not a regular file"},
        {"p fifo.rar", 2, "fifo.rar: not a regular file"},
        {"a -m0 new.rar plain.txt fifo.in /dev/zero", 0, "fifo.in: not a regular file, skipped"},
        {"a -m0 new.rar /dev/zero", 0, "/dev/zero: not a regular file, skipped"},
    };
    for (const auto& c : cases) {
        CommandRun r = tool(c.args, "timeout 20 ");
        EXPECT_EQ(r.exit_code, c.status) << c.args << "\n" << err();
        EXPECT_NE(err().find(c.message), std::string::npos) << c.args << "\n" << err();
    }
    CommandRun list = tool("l new.rar");
    EXPECT_NE(list.out.find("plain.txt"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(" 1 entries"), std::string::npos) << list.out;
}

// A write that fails (here a file size limit: SIGXFSZ ignored gives EFBIG, as a full
// disk gives ENOSPC) stops a at once with a message, status 2 and no file left.
TEST_F(Cli, StopsOnAFailedWriteAndLeavesNothing) {
    put("big.bin", sample_random(2u << 20, 41));
    CommandRun r = tool("a -m0 big.rar big.bin", "trap '' XFSZ; ulimit -f 256; ");
    EXPECT_EQ(r.exit_code, 2) << err();
    EXPECT_NE(err().find("big.rar: archive could not be written: File too large"), std::string::npos) << err();
    EXPECT_FALSE(fs::exists(dir / "big.rar"));
    EXPECT_FALSE(fs::exists(dir / "big.rar.part"));
}

// The exit status as the manual gives it: 0 done (files kept, things skipped);
// 1 an entry failed (its check, or encrypted with no password given), was
// refused or not found; 2 a usage or I/O error (with errno's text for what
// could not be written) or an archive that cannot be read as one.
TEST_F(Cli, ExitStatusIsTheManuals) {
    put("plain.txt", {'o', 'k'});
    put("big.bin", sample_random(2u << 20, 43));
    ASSERT_EQ(tool("a -m0 good.rar plain.txt big.bin").exit_code, 0) << err();
    ASSERT_EQ(tool("a -psecret enc.rar plain.txt").exit_code, 0) << err();
    ASSERT_EQ(tool("x good.rar plain.txt kept/").exit_code, 0) << err();
    const struct {
        const char* args;
        const char* prefix;
        int status;
        const char* message;  // in the error output
    } cases[] = {
        {"t good.rar", "", 0, ""},
        {"x good.rar plain.txt kept/", "", 0, "kept/plain.txt: exists, kept"},
        {"a -m0 new.rar plain.txt /dev/null", "", 0, "/dev/null: not a regular file, skipped"},
        {"t enc.rar", "", 1, "tusse-rar: plain.txt: encrypted, a password is needed (-p)\n"},
        {"x enc.rar none/", "", 1, "tusse-rar: plain.txt: encrypted, a password is needed (-p)\n"},
        {"p enc.rar", "", 1, "tusse-rar: plain.txt: encrypted, a password is needed (-p)\n"},
        {"a enc.rar big.bin", "", 1, "tusse-rar: plain.txt: encrypted, a password is needed (-p)\n"},
        {"t -pwrong enc.rar", "", 1, ""},
        {"p good.rar absent.txt", "", 1, "absent.txt: no such entry"},
        {"x good.rar plain.txt/", "", 2, "tusse-rar: cannot write plain.txt/plain.txt: Not a directory\n"},
        {"x -o+ good.rar big.bin out/", "trap '' XFSZ; ulimit -f 256; ", 2,
         "tusse-rar: cannot write out/big.bin: File too large\n"},
        {"p good.rar plain.txt >/dev/full", "", 2, "tusse-rar: cannot write standard output: No space left on device\n"},
        {"a -m0 nowhere/new.rar plain.txt", "", 2, "nowhere/new.rar: archive could not be written: No such file or directory"},
        {"l absent.rar", "", 2, "absent.rar: not a RAR archive or unreadable"},
        {"t plain.txt", "", 2, "plain.txt: not a RAR archive or unreadable"},
        {"x -m5 good.rar", "", 2, "unknown switch -m5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        CommandRun r = tool(c.args, c.prefix);
        EXPECT_EQ(r.exit_code, c.status) << err();
        EXPECT_NE(err().find(c.message), std::string::npos) << err();
    }
    // Nothing half-made where a write failed, or where the password was missing.
    EXPECT_FALSE(fs::exists(dir / "out" / "big.bin"));
    EXPECT_FALSE(fs::exists(dir / "none" / "plain.txt"));
    EXPECT_TRUE(fs::is_regular_file(dir / "plain.txt"));
}

// x never writes through a link it did not make, nor replaces a file unless told to.
TEST_F(Cli, WritesThroughNoLinkAndKeepsExistingFiles) {
    const struct {
        const char* label;
        const char* entry;
        const char* switches;
        int status;
        const char* message;           // in the error output
        std::vector<uint8_t> in_target;  // what target/<entry> holds afterwards (empty: none)
    } cases[] = {
        {"a folder link", "link/evil.txt", "", 1, "refused, a symbolic link stands in its path", {}},
        {"a folder link, -o+", "link/evil.txt", "-o+", 1, "refused, a symbolic link stands in its path", {}},
        {"a file link", "file.txt", "", 0, "target/file.txt: exists, kept (-o+ overwrites)", {}},
        {"a file link, -o+", "file.txt", "-o+", 0, "", {'n', 'e', 'w'}},
        {"an existing file", "old.txt", "", 0, "target/old.txt: exists, kept", {'o', 'l', 'd'}},
        {"an existing file, -o-", "old.txt", "-o-", 0, "target/old.txt: exists, kept", {'o', 'l', 'd'}},
        {"an existing file, -o+", "old.txt", "-o+", 0, "", {'n', 'e', 'w'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir / "target");
        fs::remove_all(dir / "outside");
        fs::create_directories(dir / "target");
        fs::create_directories(dir / "outside");
        put("outside/victim", {'v'});
        put("target/old.txt", {'o', 'l', 'd'});
        fs::create_directory_symlink("../outside", dir / "target" / "link");
        fs::create_symlink("../outside/victim", dir / "target" / "file.txt");
        Bytes archive = archive_of({{c.entry, {'n', 'e', 'w'}}});
        put("arc.rar", archive);
        CommandRun r = tool(std::string("x ") + c.switches + " arc.rar target/");
        EXPECT_EQ(r.exit_code, c.status) << err();
        if (*c.message) {
            EXPECT_NE(err().find(c.message), std::string::npos) << err();
        }
        EXPECT_FALSE(fs::exists(dir / "outside" / "evil.txt"));
        EXPECT_EQ(get(dir / "outside" / "victim"), std::vector<uint8_t>{'v'});
        fs::path written = dir / "target" / c.entry;
        if (c.in_target.empty()) {
            EXPECT_TRUE(fs::is_symlink(written) || !fs::exists(written));
        } else {
            EXPECT_FALSE(fs::is_symlink(written));
            EXPECT_EQ(get(written), c.in_target);
        }
    }
}

// Entries of equal names: t tests each by its own header, p prints each one's bytes,
// x writes each in turn, so the last one's bytes stand under the name.
TEST_F(Cli, EntriesOfEqualNamesEachGiveTheirOwnBytes) {
    const Bytes first = {'f', 'i', 'r', 's', 't'}, other = {'o'}, last = {'l', 'a', 's', 't', '!'};
    Bytes archive = archive_of({{"same.txt", first}, {"other.txt", other}, {"SAME.TXT", last}});
    put("good.rar", archive);
    Bytes damaged = archive;
    size_t third = header_at(damaged, 2);
    damaged[third + le(damaged, third + 5, 2)] ^= 1;  // the last entry's first stored byte
    put("bad.rar", damaged);

    const struct {
        const char* args;
        int status;
        std::string out;
    } cases[] = {
        {"p good.rar", 0, "firstolast!"},
        {"p good.rar same.txt", 0, "firstlast!"},
        {"t good.rar", 0, "all entries OK"},
        {"t bad.rar", 1, "errors found"},
        {"x good.rar out/", 0, ""},
        {"x good.rar same.txt one/", 0, ""},
    };
    for (const auto& c : cases) {
        CommandRun r = tool(c.args);
        EXPECT_EQ(r.exit_code, c.status) << c.args << "\n" << r.out << err();
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args << "\n" << r.out;
    }
    CommandRun bad = tool("t bad.rar");
    EXPECT_EQ(std::count(bad.out.begin(), bad.out.end(), '\n'), 4) << bad.out;
    EXPECT_NE(bad.out.find("SAME.TXT"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("FAILED"), bad.out.rfind("OK")) << bad.out;
    EXPECT_LT(bad.out.find("same.txt"), bad.out.find("OK")) << "the first same.txt passes: " << bad.out;
    // The last one wins, whatever case the name has in the archive.
    for (const char* folder : {"out", "one"}) {
        std::vector<fs::path> files;
        for (const fs::directory_entry& e : fs::directory_iterator(dir / folder)) files.push_back(e.path());
        ASSERT_FALSE(files.empty()) << folder;
        bool found_last = false;
        for (const fs::path& f : files)
            if (get(f) == last) found_last = true;
        EXPECT_TRUE(found_last) << folder;
    }
}

// Folder entries, marked as the different archivers mark them, become folders: their
// files go inside, t calls them folders, l shows them with a '/'.
TEST_F(Cli, FolderEntriesBecomeFolders) {
    const struct {
        const char* label;
        uint8_t host_os;
        uint32_t attr;
        uint16_t flags;  // added to the header's
    } cases[] = {
        {"DOS attribute", 0, 0x10, 0},
        {"Windows attribute", 2, 0x30, 0},
        {"Unix mode", 3, 0x41ED, 0},
        {"folder flags", 2, 0x20, 0x00E0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes archive = archive_of({{"exe", {}}, {"exe/test.txt", {'x'}}});
        size_t at = header_at(archive, 0);
        archive[at + 15] = c.host_os;
        set_le(archive, at + 28, c.attr, 4);
        set_le(archive, at + 3, le(archive, at + 3, 2) | c.flags, 2);
        seal(archive, at);
        put("dirs.rar", archive);
        fs::remove_all(dir / "out");
        CommandRun x = tool("x dirs.rar out/");
        EXPECT_EQ(x.exit_code, 0) << err();
        EXPECT_TRUE(fs::is_directory(dir / "out" / "exe"));
        EXPECT_EQ(get(dir / "out" / "exe" / "test.txt"), Bytes{'x'});
        CommandRun t = tool("t dirs.rar");
        EXPECT_EQ(t.exit_code, 0) << t.out;
        EXPECT_NE(t.out.find("exe/ "), std::string::npos) << t.out;
        EXPECT_NE(t.out.find("folder"), std::string::npos) << t.out;
        EXPECT_NE(tool("l dirs.rar").out.find("   exe/\n"), std::string::npos);
    }
}

// Unicode names of RAR 2.x headers: decoded from the bytes behind the plain name
// (each of the four ways a character is coded), shown and extracted under them;
// what does not decode leaves the plain name.
TEST(UnicodeName, DecodesEveryCodingAgainstThePlainName) {
    const struct {
        const char* label;
        std::string plain;
        Bytes encoded;
        std::string expected;
    } cases[] = {
        {"low bytes", "ab", {0x00, 0x00, 'a', 'b'}, "ab"},
        {"with the high byte", "????.txt", {0x04, 0x55, 0x42, 0x35, 0x41, 0x42, 0xC0, 0x02},
         "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt"},
        {"both bytes", "?", {0x00, 0x80, 0xAC, 0x20}, "\xE2\x82\xAC"},
        {"a run with a correction", "\xE2\xD5\xE1", {0x04, 0xC0, 0x81, 0x60}, "\xD1\x82\xD0\xB5\xD1\x81"},
        {"a run cut short by the end", "ab", {0x00, 0xC0, 0x81}, ""},
        {"two bytes cut short", "a", {0x00, 0x80, 0x41}, ""},
        {"nothing", "a", {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rarlist_unicode_name(c.plain, c.encoded.data(), c.encoded.size()), c.expected) << c.label;
}

TEST_F(Cli, UnicodeNamesAreShownAndExtractedAsSuch) {
    Bytes archive = archive_of({{"????.txt", {'t', 'e', 's', 't'}}, {"plain.txt", {'p'}}});
    Bytes field = {'?', '?', '?', '?', '.', 't', 'x', 't', 0, 0x04, 0x55, 0x42, 0x35, 0x41, 0x42, 0xC0, 0x02};
    set_name_field(archive, 0, field);
    // A Unicode part that does not decode: the plain name stands.
    set_name_field(archive, 1, {'p', 'l', 'a', 'i', 'n', '.', 't', 'x', 't', 0, 0x00, 0x80});
    put("names.rar", archive);
    const std::string name = "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt";
    CommandRun list = tool("l names.rar");
    EXPECT_NE(list.out.find("   " + name + "\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("   plain.txt\n"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find('?'), std::string::npos) << list.out;
    EXPECT_EQ(tool("x names.rar out/").exit_code, 0) << err();
    EXPECT_EQ(get(dir / "out" / name), (Bytes{'t', 'e', 's', 't'}));
    EXPECT_EQ(get(dir / "out" / "plain.txt"), Bytes{'p'});
    EXPECT_EQ(tool("p names.rar " + name).out, "test");
}

// Another archiver's folder entries and Unicode name (../shared/rar-corpus, read
// there, never copied): folders, files inside them, the name in UTF-8.
TEST_F(Cli, AnotherArchiversFoldersAndUnicodeName) {
    const fs::path corpus = fs::path(TUSSE_SHARED_DIR) / "rar-corpus";
    const fs::path archive = corpus / "sharpcompress__Rar2.rar";
    if (!fs::exists(archive)) GTEST_SKIP() << "no archive corpus at " << corpus << ": skipped";
    CommandRun x = tool("x '" + archive.string() + "' out/");
    EXPECT_EQ(x.exit_code, 0) << err();
    EXPECT_TRUE(fs::is_directory(dir / "out" / "exe"));
    EXPECT_TRUE(fs::is_directory(dir / "out" / "jpg"));
    EXPECT_EQ(get(dir / "out" / "exe" / "test.exe"), get(corpus / "sharpcompress__Original__test.exe.expected"));
    EXPECT_EQ(get(dir / "out" / "jpg" / "test.jpg"), get(corpus / "sharpcompress__Original__test.jpg.expected"));
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt"));
    CommandRun list = tool("l '" + archive.string() + "'");
    EXPECT_NE(list.out.find("   exe/\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("   \xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt\n"), std::string::npos) << list.out;
}
