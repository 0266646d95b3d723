// tusse-rar: make, list, test and extract RAR 2.0 archives.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rar/rar.h"
#include "rar/rar_cipher.h"
#include "tools/rarwrite/rarlist.h"
#include "tools/rarwrite/rarshow.h"
#include "tools/rarwrite/rarwrite.h"

namespace fs = std::filesystem;

namespace {

const char kHelp[] =
    "usage: tusse-rar <command> [switches] <archive> [files...]\n"
    "\n"
    "commands:\n"
    "  a   add files (folders with everything below them) to the archive; an\n"
    "      existing archive keeps its other entries and is written anew\n"
    "  l   list entries: size, packed size, ratio, CRC-32, date, method, flags\n"
    "  t   test every entry: unpack it and check its CRC-32\n"
    "  x   extract entries (all, or the names given) into the current folder, or\n"
    "      into the folder given as the last argument ending in '/'; an entry that\n"
    "      fails its CRC-32 check leaves no file behind\n"
    "  p   print entries (all, or the names given) to standard output; the bytes\n"
    "      come out as they are unpacked, before the entry's CRC-32 is checked\n"
    "\n"
    "switches:\n"
    "  -p<password>  encrypt (a) or decrypt (t, x, p) with the 2.0 cipher; up to 255 bytes\n"
    "  -p            the same, asking for the password on the terminal (not echoed,\n"
    "                and kept out of the process list)\n"
    "  -s            solid archive: one stream across the entries (a)\n"
    "  -m0 .. -m5    0 stores, 1 is fastest, 5 packs tightest; default -m3 (a)\n"
    "  -mm           allow multimedia blocks for audio-like data (a)\n"
    "  --            end of switches\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "Names in the archive are the paths as given, relative, with '\\' between folders;\n"
    "absolute paths and '..' parts are refused when adding, and entries with such names\n"
    "are never extracted. Names match without regard to case or to '/', '\\' and '_'.\n"
    "Flags in the listing: * encrypted, + continues a solid stream, ! header CRC wrong.\n"
    "Names (of entries, files, the archive) are printed with control characters\n"
    "escaped, whether or not the output is a terminal: \\a \\b \\t \\n \\v \\f \\r, \\ooo\n"
    "(octal) for other bytes below 0x20, DEL and C1 controls (U+0080..U+009F in a\n"
    "UTF-8 name, bytes 0x80..0x9F in any other). Files are still extracted under\n"
    "their own names, and p prints the entries' bytes unchanged.\n"
    "Entries go up to 4 GiB - 1 bytes and archives up to 2 GiB - 1; files are read,\n"
    "and entries unpacked, a piece at a time, in memory that does not grow with them.\n"
    "Exit status: 0 success, 1 an entry failed or was not found, 2 usage or I/O error.\n";

struct Args {
    char command = 0;
    std::string password;
    bool has_password = false;
    bool ask_password = false;
    bool solid = false;
    bool multimedia = false;
    int level = 3;
    std::string archive;
    std::vector<std::string> files;
};

int usage(const char* what) {
    std::fprintf(stderr, "tusse-rar: %s (try --help)\n", what);
    return 2;
}

bool parse(int argc, char** argv, Args& a, std::string& error) {
    if (argc < 2 || std::strlen(argv[1]) != 1 || !std::strchr("altxp", argv[1][0])) {
        error = "unknown command";
        return false;
    }
    a.command = argv[1][0];
    bool switches = true;
    for (int i = 2; i < argc; i++) {
        std::string s = argv[i];
        if (switches && s == "--") {
            switches = false;
        } else if (switches && s.size() > 1 && s[0] == '-') {
            if (s.compare(0, 2, "-p") == 0) {
                a.password = s.substr(2);
                a.has_password = true;
                a.ask_password = s.size() == 2;
                // Out of /proc/<pid>/cmdline for the rest of the run, at least.
                std::memset(argv[i] + 2, 'x', s.size() - 2);
            } else if (s == "-s" && a.command == 'a') {
                a.solid = true;
            } else if (s == "-mm" && a.command == 'a') {
                a.multimedia = true;
            } else if (s.size() == 3 && s.compare(0, 2, "-m") == 0 && s[2] >= '0' && s[2] <= '5' && a.command == 'a') {
                a.level = s[2] - '0';
            } else {
                error = "unknown switch " + rarshow_text(s);
                return false;
            }
        } else if (a.archive.empty()) {
            a.archive = s;
        } else {
            a.files.push_back(s);
        }
    }
    if (a.archive.empty()) error = "no archive named";
    else if (a.command == 'a' && a.files.empty()) error = "nothing to add";
    return error.empty();
}

// The entry name for a path: relative, without "./" parts; empty when it cannot be one.
std::string entry_name(const fs::path& path) {
    if (path.is_absolute()) return {};
    std::string name;
    for (const fs::path& part : path) {
        std::string p = part.string();
        if (p == "." || p.empty()) continue;
        if (p == "..") return {};
        if (!name.empty()) name += '/';
        name += p;
    }
    return name;
}

// rar_extract matches names loosely; an entry is "ours" when its name compares equal.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        auto norm = [](char c) { return c == '/' || c == '\\' ? '_' : (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
        if (norm(a[i]) != norm(b[i])) return false;
    }
    return true;
}

// Reads a line from the terminal with echo off; false when there is no terminal.
bool ask(const char* prompt, std::string& out) {
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) return false;
    termios old{}, quiet{};
    int fd = fileno(tty);
    bool echo_off = tcgetattr(fd, &old) == 0;
    if (echo_off) {
        quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::fputs(prompt, tty);
    std::fflush(tty);
    char line[512];
    bool ok = std::fgets(line, sizeof line, tty) != nullptr;
    if (echo_off) tcsetattr(fd, TCSAFLUSH, &old);
    std::fputs("\n", tty);
    std::fclose(tty);
    if (ok) out.assign(line, std::strcspn(line, "\r\n"));
    rar_wipe(line, sizeof line);
    return ok;
}

bool ask_password(Args& a) {
    if (!ask("Password: ", a.password)) return false;
    if (a.command != 'a') return true;
    std::string again;
    bool same = ask("Password again: ", again) && again == a.password;
    rar_wipe(again.data(), unsigned(again.size()));
    if (!same) std::fprintf(stderr, "tusse-rar: the passwords differ\n");
    return same;
}

const char* password_of(const Args& a) { return a.has_password ? a.password.c_str() : nullptr; }

// Unpacks one entry with the reader; the caller frees the buffer.
bool extract(const Args& a, const std::string& name, uint8_t** data, uint32_t* size) {
    return rar_extract(data, size, name.c_str(), a.archive.c_str(), password_of(a)) == 1;
}

bool add_path(const fs::path& path, std::vector<RarWriteEntry>& entries) {
    std::error_code ec;
    // Links are followed to files, not to folders: a folder linked into itself would
    // be walked without end.
    fs::file_status st_link = fs::symlink_status(path, ec);
    fs::file_status st_target = fs::status(path, ec);
    if (fs::is_symlink(st_link) && fs::is_directory(st_target)) {
        std::fprintf(stderr, "tusse-rar: %s: link to a folder, skipped\n", rarshow_text(path.string()).c_str());
        return true;
    }
    if (!fs::exists(st_link)) {
        std::fprintf(stderr, "tusse-rar: cannot read %s\n", rarshow_text(path.string()).c_str());
        return false;
    }
    // A FIFO, a device or a socket has no size to give and may never end.
    if (!fs::is_directory(st_target) && !fs::is_regular_file(st_target)) {
        std::fprintf(stderr, "tusse-rar: %s: not a regular file, skipped\n", rarshow_text(path.string()).c_str());
        return true;
    }
    if (fs::is_directory(st_target)) {
        std::vector<fs::path> children;
        for (const fs::directory_entry& d : fs::directory_iterator(path, ec)) children.push_back(d.path());
        std::sort(children.begin(), children.end());
        for (const fs::path& c : children)
            if (!add_path(c, entries)) return false;
        return !ec;
    }
    RarWriteEntry e;
    e.name = entry_name(path);
    if (e.name.empty()) {
        std::fprintf(stderr, "tusse-rar: %s: absolute paths and '..' cannot be entry names\n",
                     rarshow_text(path.string()).c_str());
        return false;
    }
    // Read while the archive is written, a slice at a time: files of any size.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || access(path.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "tusse-rar: cannot read %s\n", rarshow_text(path.string()).c_str());
        return false;
    }
    e.source = path.string();
    e.dos_time = rarwrite_dos_time(st.st_mtime);
    for (RarWriteEntry& old : entries) {
        if (same_name(old.name, e.name)) {
            old = std::move(e);
            return true;
        }
    }
    entries.push_back(std::move(e));
    return true;
}

bool extract_file(const Args& a, const std::string& name, const fs::path& target, bool& write_failed);

// Entries kept from the archive that are larger than this wait in files beside it
// rather than in memory while the archive is written anew.
constexpr uint32_t kKeepInMemory = 16u << 20;

int add_files(const Args& a, std::vector<RarWriteEntry>& entries, std::vector<fs::path>& kept_files);

int command_add(const Args& a) {
    std::vector<RarWriteEntry> entries;
    std::vector<fs::path> kept_files;
    int result = add_files(a, entries, kept_files);
    std::error_code ec;
    for (const fs::path& f : kept_files) fs::remove(f, ec);
    return result;
}

int add_files(const Args& a, std::vector<RarWriteEntry>& entries, std::vector<fs::path>& kept_files) {
    RarListing listing;
    std::error_code ec;
    if (fs::exists(a.archive, ec)) {
        if (!rarlist_read(a.archive.c_str(), listing)) {
            std::fprintf(stderr, "tusse-rar: %s exists and is not a RAR archive\n", rarshow_text(a.archive).c_str());
            return 2;
        }
        for (const RarListEntry& l : listing.entries) {
            RarWriteEntry e;
            e.name = l.name;
            e.dos_time = l.dos_time;
            bool ok;
            if (l.unp_size > kKeepInMemory) {
                kept_files.push_back(a.archive + ".keep" + std::to_string(kept_files.size()));
                bool write_failed = false;
                ok = extract_file(a, l.name, kept_files.back(), write_failed);
                e.source = kept_files.back().string();
            } else {
                uint8_t* data = nullptr;
                uint32_t size = 0;
                ok = extract(a, l.name, &data, &size);
                if (ok) e.data.assign(data, data + size);
                std::free(data);
            }
            if (!ok) {
                std::fprintf(stderr, "tusse-rar: cannot keep %s from %s (wrong password or damaged)\n",
                             rarshow_text(l.name).c_str(), rarshow_text(a.archive).c_str());
                return 1;
            }
            entries.push_back(std::move(e));
        }
    }
    for (const std::string& f : a.files)
        if (!add_path(f, entries)) return 2;

    RarWriteOptions options;
    options.level = a.level;
    options.solid = a.solid;
    options.multimedia = a.multimedia;
    options.password = password_of(a);
    std::vector<RarWriteReport> report;
    errno = 0;
    RarWriteStatus status = rarwrite_to_file(entries, options, a.archive.c_str(), &report);
    if (status != RarWriteStatus::ok) {
        // errno still tells why a write failed (a full disk, a file size limit).
        int why = errno;
        std::fprintf(stderr, "tusse-rar: %s: %s%s%s\n", rarshow_text(a.archive).c_str(), rarwrite_status_text(status),
                     status == RarWriteStatus::io_error && why ? ": " : "",
                     status == RarWriteStatus::io_error && why ? std::strerror(why) : "");
        return 2;
    }
    uint64_t in = 0, out = 0;
    for (const RarWriteReport& r : report) {
        in += r.unp_size;
        out += r.pack_size;
    }
    std::printf("%zu entries, %llu bytes packed into %llu\n", entries.size(), (unsigned long long)in,
                (unsigned long long)out);
    return 0;
}

// The archive's headers, or false after saying why.
bool read_listing(const Args& a, RarListing& listing) {
    if (rarlist_read(a.archive.c_str(), listing)) return true;
    std::fprintf(stderr, "tusse-rar: %s: not a RAR archive or unreadable\n", rarshow_text(a.archive).c_str());
    return false;
}

int command_list(const Args& a) {
    RarListing listing;
    if (!read_listing(a, listing)) return 2;
    std::printf("%s%s\n\n", rarshow_text(a.archive).c_str(), listing.solid ? " (solid)" : "");
    std::printf("       Size     Packed Ratio  CRC-32   Date       Time  Method Flags Name\n");
    uint64_t total_in = 0, total_out = 0;
    for (const RarListEntry& e : listing.entries) {
        unsigned ratio = e.unp_size ? unsigned(uint64_t(e.pack_size) * 100 / e.unp_size) : 0;
        uint32_t d = e.dos_time >> 16, t = e.dos_time & 0xFFFF;
        char flags[4] = {e.flags & 0x0004 ? '*' : '-', e.flags & 0x0010 ? '+' : '-', e.header_ok ? '-' : '!', 0};
        std::printf("%11u %10u %4u%%  %08X %04u-%02u-%02u %02u:%02u  m%c     %s   %s\n", e.unp_size, e.pack_size, ratio,
                    e.file_crc, 1980 + (d >> 9), (d >> 5) & 15, d & 31, t >> 11, (t >> 5) & 63,
                    e.method >= 0x30 && e.method <= 0x35 ? char(e.method) : '?', flags, rarshow_text(e.name).c_str());
        total_in += e.unp_size;
        total_out += e.pack_size;
    }
    unsigned ratio = total_in ? unsigned(total_out * 100 / total_in) : 0;
    std::printf("%11llu %10llu %4u%%  %zu entries%s\n", (unsigned long long)total_in, (unsigned long long)total_out,
                ratio, listing.entries.size(), listing.truncated ? " (archive ends early or has trailing bytes)" : "");
    return 0;
}

// Entries named on the command line, or all of them, as the archive spells them: the
// reader delivers the first entry that matches, and x writes it under its own name.
std::vector<std::string> selected(const Args& a, const RarListing& listing, bool& missing) {
    std::vector<std::string> names;
    missing = false;
    if (a.files.empty()) {
        for (const RarListEntry& e : listing.entries) names.push_back(e.name);
        return names;
    }
    for (const std::string& f : a.files) {
        auto match = std::find_if(listing.entries.begin(), listing.entries.end(),
                                  [&](const RarListEntry& e) { return same_name(e.name, f); });
        if (match != listing.entries.end()) names.push_back(match->name);
        else {
            std::fprintf(stderr, "tusse-rar: %s: no such entry\n", rarshow_text(f).c_str());
            missing = true;
        }
    }
    return names;
}

// Where an entry goes below `root`; empty when its name would leave it.
fs::path target_path(const fs::path& root, std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    fs::path rel(name);
    if (name.empty() || rel.is_absolute() || rel.has_root_name() || name[0] == '/') return {};
    for (const fs::path& part : rel)
        if (part == ".." || part.string().find(':') != std::string::npos) return {};
    return root / rel;
}

// Where an unpacked entry's bytes go as the reader streams them.
struct Output {
    FILE* file = nullptr;  // null: thrown away (t)
    bool failed = false;
};

bool write_output(void* context, const uint8_t* data, uint32_t size) {
    Output& out = *static_cast<Output*>(context);
    if (out.file && std::fwrite(data, 1, size, out.file) != size) out.failed = true;
    return !out.failed;
}

// Streams one entry to `out`; `write_failed` tells a refused write from a bad entry.
bool unpack_to(const Args& a, const std::string& name, Output& out, bool& write_failed) {
    uint32_t size = 0;
    bool ok = rar_extract_to({write_output, &out}, &size, name.c_str(), a.archive.c_str(), password_of(a)) == 1;
    if (out.file && std::fflush(out.file) != 0) out.failed = true;
    write_failed = out.failed;
    return ok && !out.failed;
}

// Extracts into a file beside the target that becomes the target only once the whole
// entry passed its CRC check, so a bad entry leaves neither a partial file nor a
// clobbered old one.
bool extract_file(const Args& a, const std::string& name, const fs::path& target, bool& write_failed) {
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    std::string temp = target.string() + ".part" + std::to_string(getpid());
    Output out;
    out.file = std::fopen(temp.c_str(), "wb");
    if (!out.file) {
        write_failed = true;
        return false;
    }
    bool ok = unpack_to(a, name, out, write_failed);
    if (std::fclose(out.file) != 0 && ok) {
        ok = false;
        write_failed = true;
    }
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        write_failed = true;
    }
    if (!ok) std::remove(temp.c_str());
    return ok;
}

int command_unpack(Args a) {
    fs::path root = ".";
    if (a.command == 'x' && !a.files.empty() && a.files.back().back() == '/') {
        root = a.files.back();
        a.files.pop_back();
    }
    RarListing listing;
    if (!read_listing(a, listing)) return 2;
    bool missing = false;
    std::vector<std::string> names = selected(a, listing, missing);
    int failures = missing;
    for (const std::string& name : names) {
        fs::path target;
        if (a.command == 'x') {
            target = target_path(root, name);
            if (target.empty()) {
                std::fprintf(stderr, "tusse-rar: %s: refused, the name leaves the target folder\n",
                             rarshow_text(name).c_str());
                failures++;
                continue;
            }
        }
        // Streamed: memory stays bounded whatever the entry's size. Printed bytes are
        // out before the CRC check can fail; the failure is reported all the same.
        bool write_failed = false;
        bool ok;
        if (a.command == 'x') {
            ok = extract_file(a, name, target, write_failed);
        } else {
            Output out;
            out.file = a.command == 'p' ? stdout : nullptr;
            ok = unpack_to(a, name, out, write_failed);
        }
        if (write_failed) {
            std::fprintf(stderr, "tusse-rar: cannot write %s\n",
                         a.command == 'x' ? rarshow_text(target.string()).c_str() : "standard output");
            failures++;
            continue;
        }
        if (a.command == 't') std::printf("%-60s %s\n", rarshow_text(name).c_str(), ok ? "OK" : "FAILED");
        else if (!ok) std::fprintf(stderr, "tusse-rar: %s: cannot unpack (wrong password, damaged or unsupported)\n",
                                  rarshow_text(name).c_str());
        failures += !ok;
    }
    if (a.command == 't')
        std::printf("%s\n", failures ? "errors found" : "all entries OK");
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("tusse-rar " TUSSE_VERSION);
        return 0;
    }
    Args a;
    std::string error;
    if (!parse(argc, argv, a, error)) return usage(error.c_str());
    if (a.ask_password && !ask_password(a)) return usage("no password");
    int result;
    switch (a.command) {
    case 'a': result = command_add(a); break;
    case 'l': result = command_list(a); break;
    default: result = command_unpack(a); break;
    }
    rar_wipe(a.password.data(), unsigned(a.password.size()));
    return result;
}
