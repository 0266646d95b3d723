// The tusse-rar command as a user runs it: add, list, test, extract, print, the
// refusal of entry names that would land outside the target folder, and names that
// try to steer the terminal.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "rar/rar_crc.h"
#include "rarwrite_support.h"
#include "tools/rarwrite/samples.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status;
    std::string out;
};

class Cli : public ScratchDir {
protected:
    // Runs the tool in the scratch folder; stdout captured, stderr to a file.
    ToolRun tool(const std::string& args) {
        std::string cmd = "cd '" + dir.string() + "' && '" TUSSE_RAR_TOOL "' " + args + " 2>stderr.txt";
        ToolRun r{-1, {}};
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return r;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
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

    ToolRun add = tool("a -s -mm -m4 -psesam out.rar in");
    ASSERT_EQ(add.status, 0) << err();
    EXPECT_NE(add.out.find("3 entries"), std::string::npos) << add.out;

    ToolRun list = tool("l out.rar");
    ASSERT_EQ(list.status, 0) << err();
    EXPECT_NE(list.out.find("(solid)"), std::string::npos) << list.out;
    // Backslashes are shown doubled, as every escaping backslash would be.
    EXPECT_NE(list.out.find("in\\sub\\tone.raw"), std::string::npos) << list.out;
    crc32_init_table();
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", ~crc32_update(0xFFFFFFFF, text.data(), text.size()));
    EXPECT_NE(list.out.find(crc), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("70000"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("*+-"), std::string::npos) << "encrypted, continued flags: " << list.out;

    ToolRun test = tool("t -psesam out.rar");
    EXPECT_EQ(test.status, 0) << test.out;
    EXPECT_NE(test.out.find("all entries OK"), std::string::npos);
    ToolRun wrong = tool("t -psesan out.rar");
    EXPECT_EQ(wrong.status, 1) << wrong.out;
    EXPECT_NE(wrong.out.find("FAILED"), std::string::npos);

    ASSERT_EQ(tool("x -psesam out.rar dest/").status, 0) << err();
    EXPECT_TRUE(get(dir / "dest/in/notes.txt") == text);
    EXPECT_TRUE(get(dir / "dest/in/sub/tone.raw") == audio);
    EXPECT_TRUE(fs::exists(dir / "dest/in/empty"));
    EXPECT_EQ(fs::file_size(dir / "dest/in/empty"), 0u);

    // Names match loosely, as in the reader: case and separators do not matter.
    ToolRun print = tool("p -psesam out.rar IN/SUB/TONE.RAW");
    ASSERT_EQ(print.status, 0) << err();
    EXPECT_TRUE(std::vector<uint8_t>(print.out.begin(), print.out.end()) == audio);

    // An entry named loosely is extracted under the archive's own name.
    ASSERT_EQ(tool("x -psesam out.rar IN_SUB/TONE.RAW named/").status, 0) << err();
    EXPECT_TRUE(get(dir / "named/in/sub/tone.raw") == audio);
    EXPECT_FALSE(fs::exists(dir / "named/IN_SUB"));

    ToolRun missing = tool("p -psesam out.rar in/nothing");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(err().find("no such entry"), std::string::npos);

    // Adding to an existing archive keeps what it had and replaces same-named entries.
    const std::vector<uint8_t> text2 = sample_text(1000, 23);
    put("in/notes.txt", text2);
    ASSERT_EQ(tool("a -psesam out.rar in/notes.txt").status, 0) << err();
    ToolRun again = tool("p -psesam out.rar in/notes.txt");
    EXPECT_TRUE(std::vector<uint8_t>(again.out.begin(), again.out.end()) == text2);
    EXPECT_EQ(tool("t -psesam out.rar").status, 0);
    EXPECT_NE(tool("l out.rar").out.find("3 entries"), std::string::npos);
}

TEST_F(Cli, UsageErrors) {
    const char* bad[] = {"", "q out.rar", "a out.rar", "a -m9 out.rar x", "l", "x -z out.rar"};
    for (const char* args : bad) EXPECT_EQ(tool(args).status, 2) << args;
    ToolRun help = tool("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"-p<password>", "-s", "-m0", "-mm", " a ", " l ", " t ", " x ", " p "})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    ToolRun version = tool("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tusse-rar " TUSSE_VERSION "\n");
    EXPECT_EQ(tool("a out.rar ../escape").status, 2);
    EXPECT_EQ(tool("a out.rar /etc/hostname").status, 2);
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

    ToolRun x = tool("x evil.rar deep/er/");
    EXPECT_EQ(x.status, 1);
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
    EXPECT_EQ(tool("p evil.rar '..\\..\\evil1'").status, 0);
}

// A terminal would act on these bytes: none may reach it unescaped. Lines end in '\n'.
void expect_no_controls(const std::string& text, const char* what) {
    for (size_t i = 0; i < text.size(); i++) {
        uint8_t b = uint8_t(text[i]);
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

    ToolRun list = tool("l names.rar");
    ASSERT_EQ(list.status, 0) << err();
    expect_no_controls(list.out, "l");
    EXPECT_EQ(lines(list.out), names.size() + 4) << list.out;
    for (const Name& n : names) EXPECT_NE(list.out.find("   " + n.shown + "\n"), std::string::npos) << n.shown;

    ToolRun test = tool("t -psesam names.rar");
    ASSERT_EQ(test.status, 0) << test.out;
    expect_no_controls(test.out, "t");
    EXPECT_EQ(lines(test.out), names.size() + 1) << test.out;
    for (const Name& n : names) EXPECT_NE(test.out.find(n.shown + " "), std::string::npos) << n.shown;

    ToolRun print = tool("p -psesam names.rar");
    ASSERT_EQ(print.status, 0) << err();
    EXPECT_EQ(print.out, contents);

    ASSERT_EQ(tool("x -psesam names.rar dest/").status, 0) << err();
    EXPECT_EQ(err(), "");
    for (const Name& n : names) {
        fs::path file = dir / "dest" / n.on_disk;
        EXPECT_TRUE(get(file) == std::vector<uint8_t>(n.raw.begin(), n.raw.end())) << n.shown;
    }

    // The messages that quote a name: a failed entry (x, p, t), a refused write and a
    // name given on the command line that no entry has.
    for (const char* command : {"x -pwrong names.rar wrong/", "p -pwrong names.rar"}) {
        ToolRun failed = tool(command);
        EXPECT_EQ(failed.status, 1) << command;
        std::string messages = err();
        expect_no_controls(messages, command);
        EXPECT_EQ(lines(messages), names.size()) << messages;
        for (const Name& n : names)
            EXPECT_NE(messages.find("tusse-rar: " + n.shown + ": cannot unpack"), std::string::npos) << n.shown;
    }
    ToolRun wrong = tool("t -pwrong names.rar");
    expect_no_controls(wrong.out, "t, wrong password");
    EXPECT_NE(wrong.out.find(names[0].shown + " "), std::string::npos) << wrong.out;

    fs::create_directories(dir / "blocked" / names[2].raw);
    EXPECT_EQ(tool("x -psesam names.rar blocked/").status, 1);
    expect_no_controls(err(), "x, blocked");
    EXPECT_NE(err().find("tusse-rar: blocked/" + names[2].shown + ": a folder of that name exists\n"), std::string::npos)
        << err();

    EXPECT_EQ(tool("p names.rar \"$(printf '\\033[31mnone')\"").status, 1);
    expect_no_controls(err(), "p, no such entry");
    EXPECT_NE(err().find("tusse-rar: \\033[31mnone: no such entry"), std::string::npos) << err();
}

}  // namespace
