// tusse-rar: make, list, test and extract RAR 2.0 archives.
#include <fcntl.h>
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

// Command-line front end for RAR 2.0 archives. main turns the arguments into one Args, which each
// command reads: adding rebuilds the archive from its old entries plus the new files, listing
// prints the headers, and test, extract and print share one loop over the selected entries.
// Unpacked bytes are streamed from the reader through a callback into memory, a file, standard
// output or nowhere. Extraction walks down to the target folder by folder descriptor, writes a
// temporary file there and renames it after the entry has passed its check. Failures travel up as
// return values and end as exit status 1 or 2.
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
    "      fails its CRC-32 check leaves no file behind; folder entries become\n"
    "      folders; files that exist are kept (and named) unless -o+ is given\n"
    "  p   print entries (all, or the names given) to standard output; the bytes\n"
    "      come out as they are unpacked, before the entry's CRC-32 is checked\n"
    "\n"
    "switches:\n"
    "  -p<password>  encrypt (a) or decrypt (t, x, p) with the 2.0 cipher; up to 255 bytes\n"
    "  -p            the same, asking for the password on the terminal (not echoed,\n"
    "                and kept out of the process list)\n"
    "  -s            solid archive: one stream across the entries (a)\n"
    "  -m0 .. -m5    0 stores, 1 is fastest, 5 packs tightest (each 256 KiB also coded\n"
    "                as -m1 and -m3 would, the smallest kept); default -m3 (a)\n"
    "  -mm           allow multimedia blocks for audio-like data (a)\n"
    "  -o+ / -o-     overwrite files that exist / keep them, the default (x)\n"
    "  --            end of switches\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "Names in the archive are the paths as given, relative, with '\\' between folders;\n"
    "absolute paths and '..' parts are refused when adding, and entries with such names\n"
    "are never extracted. Names match without regard to case or to '/', '\\' and '_'.\n"
    "Entries of equal names are each tested, printed and extracted with their own\n"
    "bytes, in archive order: x writes the later ones over the earlier (the last wins).\n"
    "x writes through no symbolic link: a link inside the target folder where a folder\n"
    "of an entry's name should be refuses that entry, and a link in a file's place is\n"
    "replaced (with -o+), not followed. a takes regular files (links to them too) and\n"
    "folders; anything else (FIFOs, devices, links to folders) is skipped, saying so.\n"
    "Flags in the listing: * encrypted, + continues a solid stream, ! header CRC wrong;\n"
    "folders are listed with a '/' after the name, and Unicode names (RAR 2.x) in UTF-8.\n"
    "Names (of entries, files, the archive) are printed with control characters\n"
    "escaped, whether or not the output is a terminal: \\a \\b \\t \\n \\v \\f \\r, \\ooo\n"
    "(octal) for other bytes below 0x20, DEL and C1 controls (U+0080..U+009F in a\n"
    "UTF-8 name, bytes 0x80..0x9F in any other). Files are still extracted under\n"
    "their own names, and p prints the entries' bytes unchanged.\n"
    "Entries go up to 4 GiB - 1 bytes and archives up to 2 GiB - 1; files are read,\n"
    "and entries unpacked, a piece at a time, in memory that does not grow with them.\n"
    "Exit status: 0 success, 1 an entry failed (or is encrypted and no password was given),\n"
    "was refused or was not found, 2 usage or I/O error or an archive that cannot be read.\n";

// Filled by parse; a bare -p leaves password empty until ask_password reads it from the terminal,
// which has to happen before a command runs.
struct Args {
    char command = 0;
    std::string password;
    // Kept apart from the text itself, so an empty password that was given differs from no
    // password at all.
    bool has_password = false;
    bool ask_password = false;
    bool solid = false;
    bool multimedia = false;
    bool overwrite = false;  // x: replace files that exist (-o+); kept by default (-o-)
    int level = 3;
    std::string archive;
    std::vector<std::string> files;
};

// Returns the exit status for a usage error, so callers can report and return in one statement.
int usage(const char* what) {
    std::fprintf(stderr, "tusse-rar: %s (try --help)\n", what);
    return 2;
}

// Accepts switches and names in any order after the command: the first name becomes the archive
// and the rest go to files. A switch belonging to another command is rejected as unknown, except
// -p, which every command takes. On false, error holds the text for usage.
bool parse(int argc, char** argv, Args& a, std::string& error) {
    // The length test comes before strchr because strchr would also match the terminating NUL of
    // an empty argument.
    if (argc < 2 || std::strlen(argv[1]) != 1 || !std::strchr("altxp", argv[1][0])) {
        error = "unknown command";
        return false;
    }
    a.command = argv[1][0];
    // Turned off by "--", after which names beginning with '-' are taken as they are. A lone "-"
    // is a name in either case.
    bool switches = true;
    for (int i = 2; i < argc; i++) {
        std::string s = argv[i];
        if (switches && s == "--") {
            switches = false;
        } else if (switches && s.size() > 1 && s[0] == '-') {
            if (s.compare(0, 2, "-p") == 0) {
                // The password must be copied before the argument is overwritten below. For
                // "-pabc" this stores "abc" and the argument becomes "-pxxx"; for a bare "-p"
                // nothing is overwritten and ask_password is set. The last -p wins.
                a.password = s.substr(2);
                a.has_password = true;
                a.ask_password = s.size() == 2;
                // Out of /proc/<pid>/cmdline for the rest of the run, at least.
                std::memset(argv[i] + 2, 'x', s.size() - 2);
            } else if (s == "-s" && a.command == 'a') {
                a.solid = true;
            } else if ((s == "-o+" || s == "-o-") && a.command == 'x') {
                a.overwrite = s == "-o+";
            } else if (s == "-mm" && a.command == 'a') {
                a.multimedia = true;
            } else if (s.size() == 3 && s.compare(0, 2, "-m") == 0 && s[2] >= '0' && s[2] <= '5' && a.command == 'a') {
                // Exactly three characters ending in a digit from 0 to 5 get here, so "-m4" gives
                // 4 while "-m6" and "-m12" are unknown switches.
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
    // The empty string is the refusal value, which add_path tests for. "./docs//a.txt" becomes
    // "docs/a.txt", while "docs/../a.txt" is refused instead of being resolved.
    if (path.is_absolute()) return {};
    std::string name;
    for (const fs::path& part : path) {
        std::string p = part.string();
        // Iterating a path yields an empty part after a trailing slash; skipping it keeps a stray
        // '/' out of the name.
        if (p == "." || p.empty()) continue;
        if (p == "..") return {};
        if (!name.empty()) name += '/';
        name += p;
    }
    return name;
}

// rar_extract matches names loosely; an entry is "ours" when its name compares equal.
bool same_name(const std::string& a, const std::string& b) {
    // Normalising maps one byte to one byte, so names of different length can never be equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        // Both slashes become '_' and ASCII letters become upper case, so "docs/a.txt" equals
        // "DOCS_A.TXT". Bytes outside ASCII must match exactly.
        auto norm = [](char c) { return c == '/' || c == '\\' ? '_' : (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
        if (norm(a[i]) != norm(b[i])) return false;
    }
    return true;
}

// Reads a line from the terminal with echo off; false when there is no terminal.
bool ask(const char* prompt, std::string& out) {
    // Opens the controlling terminal itself, so the prompt and the answer work even when standard
    // input or output is redirected.
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) return false;
    termios old{}, quiet{};
    int fd = fileno(tty);
    // When the settings cannot be read, echo is left alone and nothing is restored later; old
    // would hold no usable settings then.
    bool echo_off = tcgetattr(fd, &old) == 0;
    if (echo_off) {
        quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards input typed before the prompt, so it does not end up in the
        // password.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::fputs(prompt, tty);
    std::fflush(tty);
    char line[512];
    bool ok = std::fgets(line, sizeof line, tty) != nullptr;
    // Runs whether or not a line was read; otherwise an end of input would leave the user's
    // terminal without echo.
    if (echo_off) tcsetattr(fd, TCSAFLUSH, &old);
    // The user's own Enter was not echoed, so the line break after the prompt is written here.
    std::fputs("\n", tty);
    std::fclose(tty);
    // The line ending is cut off, and the copy has to be made before the buffer is wiped. out is
    // left unchanged when reading fails.
    if (ok) out.assign(line, std::strcspn(line, "\r\n"));
    rar_wipe(line, sizeof line);
    return ok;
}

// Asks twice when adding, because a mistyped password would leave an archive that its owner cannot
// open. For the other commands a wrong password shows up as a failed entry, so one prompt is
// enough.
bool ask_password(Args& a) {
    if (!ask("Password: ", a.password)) return false;
    if (a.command != 'a') return true;
    std::string again;
    bool same = ask("Password again: ", again) && again == a.password;
    // The second copy is wiped before the result is reported; the first stays in Args until main
    // has finished.
    rar_wipe(again.data(), unsigned(again.size()));
    if (!same) std::fprintf(stderr, "tusse-rar: the passwords differ\n");
    return same;
}

// The pointer refers to the string inside `a`, so it is valid only while that Args lives and its
// password is not changed.
const char* password_of(const Args& a) { return a.has_password ? a.password.c_str() : nullptr; }

// Without a password an encrypted entry can only fail its check: say what it needs.
bool password_missing(const Args& a, const RarListEntry& e) {
    // Bit 0x0004 of the entry's flags marks it as encrypted. An empty password counts as given
    // here, since has_password is tested and not the text.
    if (a.has_password || !(e.flags & 0x0004)) return false;
    std::fprintf(stderr, "tusse-rar: %s: encrypted, a password is needed (-p)\n", rarshow_text(e.display_name).c_str());
    return true;
}

// Unpacks one entry, by its place in the archive, into memory.
bool append_bytes(void* context, const uint8_t* data, uint32_t size) {
    // Callback for the reader: context is the vector that extract passed in, and each slice is
    // appended to it.
    auto& bytes = *static_cast<std::vector<uint8_t>*>(context);
    bytes.insert(bytes.end(), data, data + size);
    return true;
}

// Succeeds only when the reader returns 1. After a failure `data` may already hold the first part
// of the entry, so callers must not use it.
bool extract(const Args& a, uint32_t index, std::vector<uint8_t>& data) {
    uint32_t size = 0;
    return rar_extract_index_to({append_bytes, &data}, &size, index, a.archive.c_str(), password_of(a)) == 1;
}

// Appends the files at or below path to entries. A skipped item returns true and the walk goes on;
// false stops the whole walk, and add_files then returns before the archive is written.
bool add_path(const fs::path& path, std::vector<RarWriteEntry>& entries) {
    std::error_code ec;
    // Links are followed to files, not to folders: a folder linked into itself would
    // be walked without end.
    fs::file_status st_link = fs::symlink_status(path, ec);
    // Taking both views separates a link from what it points to: st_link describes the name
    // itself, st_target the file or folder behind it.
    fs::file_status st_target = fs::status(path, ec);
    if (fs::is_symlink(st_link) && fs::is_directory(st_target)) {
        std::fprintf(stderr, "tusse-rar: %s: link to a folder, skipped\n", rarshow_text(path.string()).c_str());
        return true;
    }
    // Tests the name itself, so a link whose target is gone passes here and is skipped below as
    // not a regular file.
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
        // The children are collected first, which closes the folder before the recursion goes
        // deeper, and sorted so that the entry order does not depend on the file system.
        std::vector<fs::path> children;
        for (const fs::directory_entry& d : fs::directory_iterator(path, ec)) children.push_back(d.path());
        std::sort(children.begin(), children.end());
        for (const fs::path& c : children)
            if (!add_path(c, entries)) return false;
        // ec reports a folder that could not be opened; the loop above then ran over nothing.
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
    // Checked now because the contents are read much later, during the write: an unreadable file
    // should end the command before the archive is touched. stat follows links, so the time stored
    // is the target's.
    if (stat(path.c_str(), &st) != 0 || access(path.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "tusse-rar: cannot read %s\n", rarshow_text(path.string()).c_str());
        return false;
    }
    e.source = path.string();
    e.dos_time = rarwrite_dos_time(st.st_mtime);
    // entries already holds what was kept from the old archive, so adding a file of an equal name
    // updates it in place. With "a" and "b" kept, adding "B" replaces the second entry and keeps
    // its position.
    for (RarWriteEntry& old : entries) {
        if (same_name(old.name, e.name)) {
            old = std::move(e);
            return true;
        }
    }
    entries.push_back(std::move(e));
    return true;
}

// Where x puts a file: a folder and the entry's path below it, one part per folder.
struct Place {
    fs::path root;
    std::vector<std::string> parts;
};

// What became of an entry that x writes.
enum class Written { ok, bad_entry, write_failed, kept, refused };

// `why` is filled in for kept, refused and write_failed; for ok and bad_entry it is left as it
// was.
Written extract_file(const Args& a, uint32_t index, const Place& place, bool overwrite, std::string& why);

// Entries kept from the archive that are larger than this wait in files beside it
// rather than in memory while the archive is written anew.
constexpr uint32_t kKeepInMemory = 16u << 20;

int add_files(const Args& a, std::vector<RarWriteEntry>& entries, std::vector<fs::path>& kept_files);

// Wraps add_files so that the waiting files are removed on each of its return paths. They must
// last until then, because the writer reads them as sources while it builds the new archive.
int command_add(const Args& a) {
    std::vector<RarWriteEntry> entries;
    std::vector<fs::path> kept_files;
    int result = add_files(a, entries, kept_files);
    std::error_code ec;
    for (const fs::path& f : kept_files) fs::remove(f, ec);
    return result;
}

// Old entries are loaded before the new files, so that add_path can find and replace those of
// equal name. One password serves both to unpack the old entries and to write the new archive.
// Returns the exit status.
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
            if (l.folder) continue;
            if (password_missing(a, l)) return 1;
            if (l.unp_size > kKeepInMemory) {
                fs::path keep = a.archive + ".keep" + std::to_string(kept_files.size());
                // Recorded before the file is made, so that command_add also removes it when the
                // extraction below fails.
                kept_files.push_back(keep);
                // Splits the path into the folder and a single leaf: "out/a.rar.keep0" gives root
                // "out" and the part "a.rar.keep0". A bare file name gets "." as its root.
                Place place{keep.has_parent_path() ? keep.parent_path() : fs::path("."), {keep.filename().string()}};
                std::string why;
                const Written w = extract_file(a, l.index, place, true, why);
                // A failed write is a matter of the disk and returns 2; an entry that cannot be
                // unpacked returns 1 further down.
                if (w == Written::write_failed) {
                    std::fprintf(stderr, "tusse-rar: cannot write %s: %s\n", rarshow_text(keep.string()).c_str(),
                                 why.c_str());
                    return 2;
                }
                ok = w == Written::ok;
                e.source = keep.string();
            } else {
                ok = extract(a, l.index, e.data);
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
    // Cleared so that a value found after the call does not stem from some earlier, unrelated
    // failure.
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
    // The sums are 64-bit because the sizes of several entries together can exceed 32 bits.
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
    // Reading is tried first; the file type is examined only afterwards, to word the message.
    if (rarlist_read(a.archive.c_str(), listing)) return true;
    std::error_code ec;
    if (fs::exists(a.archive, ec) && !fs::is_regular_file(a.archive, ec)) {
        std::fprintf(stderr, "tusse-rar: %s: not a regular file\n", rarshow_text(a.archive).c_str());
        return false;
    }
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
        // Packed size as a percentage of the original, widened first so that the product cannot
        // overflow: 40 of 160 bytes gives 25. An empty entry shows 0 instead of dividing by zero.
        unsigned ratio = e.unp_size ? unsigned(uint64_t(e.pack_size) * 100 / e.unp_size) : 0;
        // The date holds the years since 1980 above bit 9, the month in bits 5 to 8 and the day in
        // the low 5 bits: 0x0021 gives 1980-01-01. The time holds hours above bit 11 and minutes
        // in bits 5 to 10; its seconds are not shown.
        uint32_t d = e.dos_time >> 16, t = e.dos_time & 0xFFFF;
        // One character per flag in a fixed position, so an encrypted entry that continues a solid
        // stream and has a good header reads "*+-".
        char flags[4] = {e.flags & 0x0004 ? '*' : '-', e.flags & 0x0010 ? '+' : '-', e.header_ok ? '-' : '!', 0};
        // The method byte 0x30 to 0x35 is itself the ASCII digit '0' to '5', so it is printed
        // directly after the 'm'.
        std::printf("%11u %10u %4u%%  %08X %04u-%02u-%02u %02u:%02u  m%c     %s   %s\n", e.unp_size, e.pack_size, ratio,
                    e.file_crc, 1980 + (d >> 9), (d >> 5) & 15, d & 31, t >> 11, (t >> 5) & 63,
                    e.method >= 0x30 && e.method <= 0x35 ? char(e.method) : '?', flags,
                    (rarshow_text(e.display_name) + (e.folder ? "/" : "")).c_str());
        total_in += e.unp_size;
        total_out += e.pack_size;
    }
    unsigned ratio = total_in ? unsigned(total_out * 100 / total_in) : 0;
    std::printf("%11llu %10llu %4u%%  %zu entries%s\n", (unsigned long long)total_in, (unsigned long long)total_out,
                ratio, listing.entries.size(), listing.truncated ? " (archive ends early or has trailing bytes)" : "");
    return 0;
}

// Entries named on the command line (every entry of each name), or all of them, in
// archive order.
std::vector<const RarListEntry*> selected(const Args& a, const RarListing& listing, bool& missing) {
    std::vector<const RarListEntry*> chosen;
    missing = false;
    std::vector<bool> named(a.files.size(), false);
    for (const RarListEntry& e : listing.entries) {
        bool take = a.files.empty();
        // Runs through all names without stopping at the first match, so that each name that
        // matches is marked as found. The entry is still chosen just once.
        for (size_t i = 0; i < a.files.size(); i++) {
            if (same_name(e.name, a.files[i]) || same_name(e.display_name, a.files[i])) {
                named[i] = true;
                take = true;
            }
        }
        if (take) chosen.push_back(&e);
    }
    for (size_t i = 0; i < a.files.size(); i++) {
        if (named[i]) continue;
        std::fprintf(stderr, "tusse-rar: %s: no such entry\n", rarshow_text(a.files[i]).c_str());
        missing = true;
    }
    return chosen;
}

// Where an entry goes below `root`, part by part; no parts when its name would leave it.
Place target_place(const fs::path& root, std::string name) {
    Place place{root, {}};
    for (char& c : name)
        if (c == '\\') c = '/';
    fs::path rel(name);
    if (name.empty() || rel.is_absolute() || rel.has_root_name() || name[0] == '/') return place;
    for (const fs::path& part : rel) {
        std::string p = part.string();
        // Drops the parts gathered so far, so "docs\..\a.txt" is refused as a whole. A ':' in any
        // part is refused too, which covers "C:a.txt".
        if (p == ".." || p.find(':') != std::string::npos) return {root, {}};
        if (!p.empty() && p != ".") place.parts.push_back(p);
    }
    return place;
}

// Serves for messages and as the key by which command_unpack recognises files it made itself; the
// file calls go through open_folders instead.
std::string place_text(const Place& place) {
    fs::path p = place.root;
    for (const std::string& part : place.parts) p /= part;
    return p.string();
}

// Opens the root, then the first `count` parts below it as folders, making those that
// are missing. Below the root nothing is followed: a link (or a file) where a folder
// should be refuses the entry: -1 after saying why in `why`; -2 when a folder
// cannot be opened or made, with errno's text in `why`.
int open_folders(const Place& place, size_t count, std::string& why) {
    std::error_code ec;
    // The error is not examined here, because the open below fails if the root is still not there.
    fs::create_directories(place.root, ec);
    int dir = open(place.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        why = std::strerror(errno);
        return -2;
    }
    for (size_t i = 0; i < count; i++) {
        const char* part = place.parts[i].c_str();
        // A name that already exists is the normal case and passes; the open below then decides
        // whether it is a real folder.
        if (mkdirat(dir, part, 0777) != 0 && errno != EEXIST) {
            // The text is taken before close, which may itself change errno.
            why = std::strerror(errno);
            close(dir);
            return -2;
        }
        int next = openat(dir, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            struct stat st;
            // Affects only the wording; the entry is refused either way.
            bool link = fstatat(dir, part, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            why = link ? "refused, a symbolic link stands in its path" : "a file stands where a folder should be";
            close(dir);
            return -1;
        }
        close(dir);
        dir = next;
    }
    return dir;
}

// Where an unpacked entry's bytes go as the reader streams them.
struct Output {
    FILE* file = nullptr;  // null: thrown away (t)
    bool failed = false;
    int error = 0;  // errno of the first failed write
};

// Must be called directly after the failed call, while errno still belongs to it. Later failures
// do not replace the first error, which is the one worth reporting.
void output_fail(Output& out) {
    if (!out.failed) out.error = errno;
    out.failed = true;
}

bool write_output(void* context, const uint8_t* data, uint32_t size) {
    Output& out = *static_cast<Output*>(context);
    if (out.file && std::fwrite(data, 1, size, out.file) != size) output_fail(out);
    // Without a file nothing can fail, so testing accepts each slice and depends on the reader's
    // result alone. After a failed write this stays false.
    return !out.failed;
}

// Streams one entry to `out`; `write_failed` tells a refused write from a bad entry.
bool unpack_to(const Args& a, uint32_t index, Output& out, bool& write_failed) {
    uint32_t size = 0;
    bool ok = rar_extract_index_to({write_output, &out}, &size, index, a.archive.c_str(), password_of(a)) == 1;
    // Buffered bytes may not have reached the disk yet; flushing brings out a full disk while the
    // failure can still be tied to this entry.
    if (out.file && std::fflush(out.file) != 0) output_fail(out);
    write_failed = out.failed;
    return ok && !out.failed;
}

// Extracts into a file beside the target that becomes the target only once the whole
// entry passed its CRC check, so a bad entry leaves neither a partial file nor a
// clobbered old one. The new file replaces whatever has the name (a link is replaced,
// not followed), and only when `overwrite` says so.
Written extract_file(const Args& a, uint32_t index, const Place& place, bool overwrite, std::string& why) {
    // All parts but the last are folders. place.parts must not be empty, or the count would wrap
    // around: command_unpack checks this and add_files passes exactly one part.
    int dir = open_folders(place, place.parts.size() - 1, why);
    if (dir < 0) return dir == -2 ? Written::write_failed : Written::refused;
    const std::string& leaf = place.parts.back();
    struct stat st;
    if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // An existing folder is refused even with overwrite, since a file cannot be renamed over
        // it. A link is not followed by the test above, so it counts as an ordinary file here.
        Written kept = S_ISDIR(st.st_mode) ? Written::refused : overwrite ? Written::ok : Written::kept;
        if (kept != Written::ok) {
            why = kept == Written::kept ? "exists, kept (-o+ overwrites)" : "a folder of that name exists";
            close(dir);
            return kept;
        }
    }
    // For "a.txt" this is "a.txt.part" followed by the process id. It lies in the target's own
    // folder, so the rename stays within one directory.
    std::string temp = leaf + ".part" + std::to_string(getpid());
    // O_EXCL makes the open fail when the temporary name is already taken, instead of writing into
    // that file.
    int fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    Output out;
    out.file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!out.file) {
        why = std::strerror(errno);
        // Needed when the open succeeded but fdopen did not: no stream owns the descriptor then. A
        // later fclose closes it otherwise.
        if (fd >= 0) close(fd);
        close(dir);
        return Written::write_failed;
    }
    bool write_failed = false;
    bool ok = unpack_to(a, index, out, write_failed);
    // fclose stands first in the condition so that the file is closed even when unpacking failed.
    // Its error counts only if everything before went well.
    if (std::fclose(out.file) != 0 && ok) output_fail(out);
    // The target name changes hands only here, after the CRC check, the flush and the close have
    // succeeded.
    if (ok && !out.failed && renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) output_fail(out);
    // A failed write takes precedence over a bad entry, because an interrupted write also makes
    // the unpacking fail.
    if (out.failed) {
        ok = false;
        write_failed = true;
        why = std::strerror(out.error);
    }
    // Also reached when the rename failed, as the temporary file still exists then.
    if (!ok) unlinkat(dir, temp.c_str(), 0);
    close(dir);
    return ok ? Written::ok : write_failed ? Written::write_failed : Written::bad_entry;
}

// A folder entry: the folder, made without following links.
Written extract_folder(const Place& place, std::string& why) {
    // Every part is a folder here, unlike in extract_file, and a folder that already exists counts
    // as success.
    int dir = open_folders(place, place.parts.size(), why);
    if (dir < 0) return dir == -2 ? Written::write_failed : Written::refused;
    close(dir);
    return Written::ok;
}

// Handles t, x and p. Entries are unpacked independently and in archive order, and a failed one is
// counted while the loop goes on, so a single damaged entry does not hide the others.
int command_unpack(Args a) {
    fs::path root = ".";
    // With "a.txt out/" the root becomes "out/" and "a.txt" is the one name left; with just "out/"
    // no name is left, so all entries are selected.
    if (a.command == 'x' && !a.files.empty() && a.files.back().back() == '/') {
        root = a.files.back();
        a.files.pop_back();
    }
    RarListing listing;
    if (!read_listing(a, listing)) return 2;
    bool missing = false;
    std::vector<const RarListEntry*> chosen = selected(a, listing, missing);
    // Names that were not found count as one failure together, enough to make the exit status 1.
    int failures = missing;
    bool io_failed = false;  // a write failed: status 2, as the manual says
    // Files this run made: a later entry of the same name replaces them (the last wins).
    std::vector<std::string> made;
    for (const RarListEntry* e : chosen) {
        const std::string shown = rarshow_text(e->display_name);
        if (e->folder) {
            if (a.command == 't') std::printf("%-60s %s\n", (shown + "/").c_str(), "folder");
            // Folder entries hold nothing to test or print, so only x continues with them.
            if (a.command != 'x') continue;
        }
        if (password_missing(a, *e)) {
            if (a.command == 't') std::printf("%-60s %s\n", shown.c_str(), "FAILED");
            failures++;
            continue;
        }
        if (a.command == 'x') {
            Place place = target_place(root, e->display_name);
            std::string why;
            if (place.parts.empty()) {
                std::fprintf(stderr, "tusse-rar: %s: refused, the name leaves the target folder\n", shown.c_str());
                failures++;
                continue;
            }
            std::string target = place_text(place);
            // Lets a later entry replace a file from this same run without -o+. A file that was
            // there before the run is never put in the list, so it stays kept for every entry of
            // that name.
            bool ours = std::find(made.begin(), made.end(), target) != made.end();
            Written w = e->folder ? extract_folder(place, why)
                                  : extract_file(a, e->index, place, a.overwrite || ours, why);
            if (w == Written::ok && !e->folder) made.push_back(target);
            if (w == Written::kept || w == Written::refused)
                std::fprintf(stderr, "tusse-rar: %s: %s\n", rarshow_text(target).c_str(), why.c_str());
            else if (w == Written::write_failed)
                std::fprintf(stderr, "tusse-rar: cannot write %s: %s\n", rarshow_text(target).c_str(), why.c_str());
            else if (w == Written::bad_entry)
                std::fprintf(stderr, "tusse-rar: %s: cannot unpack (wrong password, damaged or unsupported)\n",
                             shown.c_str());
            // A kept file is reported but is not a failure: x without -o+ over existing files
            // still ends with status 0.
            failures += w == Written::refused || w == Written::write_failed || w == Written::bad_entry;
            io_failed |= w == Written::write_failed;
            continue;
        }
        // Streamed: memory stays bounded whatever the entry's size. Printed bytes are
        // out before the CRC check can fail; the failure is reported all the same.
        bool write_failed = false;
        Output out;
        // For t the file stays null, so the entry is unpacked and checked while its bytes are
        // thrown away.
        out.file = a.command == 'p' ? stdout : nullptr;
        bool ok = unpack_to(a, e->index, out, write_failed);
        if (write_failed) {
            std::fprintf(stderr, "tusse-rar: cannot write standard output: %s\n", std::strerror(out.error));
            failures++;
            io_failed = true;
            continue;
        }
        if (a.command == 't') std::printf("%-60s %s\n", shown.c_str(), ok ? "OK" : "FAILED");
        else if (!ok) std::fprintf(stderr, "tusse-rar: %s: cannot unpack (wrong password, damaged or unsupported)\n",
                                  shown.c_str());
        failures += !ok;
    }
    if (a.command == 't')
        std::printf("%s\n", failures ? "errors found" : "all entries OK");
    // A failed write outranks failed entries, so a run with both returns 2.
    return io_failed ? 2 : failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Help and version are handled before parse, which would reject them as unknown commands.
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
    // Reached for a bare -p; a missing terminal or two differing answers end the run with status 2
    // before any command starts.
    if (a.ask_password && !ask_password(a)) return usage("no password");
    int result;
    // parse has let through only the letters a, l, t, x and p, so the default stands for t, x and
    // p.
    switch (a.command) {
    case 'a': result = command_add(a); break;
    case 'l': result = command_list(a); break;
    default: result = command_unpack(a); break;
    }
    // Comes after the command has returned, because password_of hands out pointers into this very
    // string.
    rar_wipe(a.password.data(), unsigned(a.password.size()));
    return result;
}
