#include "tests/show/desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

Program program_start(const fs::path& binary, const fs::path& folder,
                      const std::vector<std::pair<std::string, std::string>>& set,
                      const std::vector<std::string>& unset, const std::vector<std::string>& args)
{
    return program_start({binary, folder, args, set, unset, folder.string() + ".stdout", folder.string() + ".stderr"});
}

bool file_text_wait(const fs::path& file, const std::string& text, double seconds)
{
    auto start = std::chrono::steady_clock::now();
    do {
        std::ifstream in(file, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        if (in.is_open() && content.str().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (seconds_since(start) < seconds);
    return false;
}

Program window_manager_start(const fs::path& folder, double seconds)
{
    // Openbox runs its --startup command once it has taken over the screen
    // and every window on it.
    fs::create_directories(folder);
    const fs::path ready = folder / "openbox.ready";
    fs::remove(ready);
    Program manager = program_start("/usr/bin/openbox", folder, {}, {}, {"--startup", "touch '" + ready.string() + "'"});
    if (!file_text_wait(ready, "", seconds)) {
        program_kill(manager);
        return manager;
    }
    // The first key faked after Openbox has started makes it reload the
    // keyboard map, which drops every key binding and grabs it again. A
    // binding pressed meanwhile reaches the focused window instead: on a busy
    // machine alt+F4 went to the show, and nothing closed it. So a harmless
    // key goes first, then a switch to the next desktop and back: Openbox
    // answers those after the reload, so once it has, its keys are bound.
    command_output("xdotool key shift 2>/dev/null");
    for (const char* desktop : {"1", "0"}) {
        command_output(std::string("xdotool set_desktop ") + desktop + " 2>/dev/null");
        auto start = std::chrono::steady_clock::now();
        while (command_output("xprop -root _NET_CURRENT_DESKTOP 2>/dev/null").find(std::string("= ") + desktop) ==
               std::string::npos) {
            if (seconds_since(start) >= seconds) {
                program_kill(manager);
                return manager;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return manager;
}

std::vector<DesktopWindow> desktop_windows()
{
    // Lines such as:  0x600003 "In your face": ()  233x100+203+126  +203+126
    // With a window manager the client sits inside a frame, one level down;
    // the absolute position is the last field either way.
    static const std::regex line(R"re((0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+?(-?\d+)\+?(-?\d+))re");
    std::vector<DesktopWindow> windows;
    std::istringstream tree(command_output("xwininfo -root -tree 2>/dev/null"));
    std::string text;
    std::smatch m;
    while (std::getline(tree, text)) {
        if (!std::regex_search(text, m, line))
            continue;
        DesktopWindow w;
        w.id = m[1];
        w.name = m[2];
        w.width = std::stoi(m[3]);
        w.height = std::stoi(m[4]);
        w.x = std::stoi(m[5]);
        w.y = std::stoi(m[6]);
        windows.push_back(w);
    }
    return windows;
}

std::optional<DesktopWindow> desktop_window_find(const std::string& id)
{
    for (const auto& w : desktop_windows())
        if (w.id == id)
            return w;
    return std::nullopt;
}

std::optional<DesktopWindow> desktop_window_wait(const std::string& name, double seconds)
{
    // The tree lists windows that are not mapped yet. A program may make its
    // window at one place and move it before mapping it, and a window manager
    // puts it in a frame first: where it lies is read once it is viewable.
    auto start = std::chrono::steady_clock::now();
    do {
        for (const auto& w : desktop_windows()) {
            if (w.name != name || w.width <= 1 || w.height <= 1)
                continue;
            if (command_output("xwininfo -id " + w.id + " 2>/dev/null").find("IsViewable") == std::string::npos)
                continue;
            if (auto now = desktop_window_find(w.id))
                return now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (seconds_since(start) < seconds);
    return std::nullopt;
}

bool desktop_managed_wait(double seconds)
{
    // "_NET_CLIENT_LIST(WINDOW): window id # 0x400003" once a client is managed,
    // and the same id in _NET_ACTIVE_WINDOW once the manager has given it the
    // focus: only then do the manager's keys (alt+F4) act on it. Before, a
    // close asked for went to no window at all on a busy machine.
    auto start = std::chrono::steady_clock::now();
    do {
        const std::string clients = command_output("xprop -root _NET_CLIENT_LIST 2>/dev/null");
        const std::string active = command_output("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null");
        const size_t at = active.find("# 0x");
        const std::string id = at == std::string::npos ? "" : active.substr(at + 2, active.find_first_of(", \n", at + 2) - at - 2);
        if (clients.find("window id") != std::string::npos && !id.empty() && id != "0x0" &&
            clients.find(id) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (seconds_since(start) < seconds);
    return false;
}

bool desktop_window_gone_wait(const std::string& name, double seconds)
{
    auto start = std::chrono::steady_clock::now();
    do {
        bool found = false;
        for (const auto& w : desktop_windows())
            found = found || w.name == name;
        if (!found)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (seconds_since(start) < seconds);
    return false;
}

namespace {

uint32_t big_endian(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A channel of a TrueColor pixel scaled to 0..255 by its mask.
uint8_t channel(uint32_t pixel, uint32_t mask)
{
    if (!mask)
        return 0;
    int shift = 0;
    while (!(mask >> shift & 1))
        shift++;
    uint32_t max = mask >> shift;
    return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

Screen screen_grab()
{
    // xwd is the lightest way to read the root window: a header of 25
    // big-endian words, the window name, the colour map, then the rows.
    Screen screen;
    std::string dump = command_output("xwd -root -silent 2>/dev/null");
    const auto* d = reinterpret_cast<const uint8_t*>(dump.data());
    if (dump.size() < 100)
        return screen;
    uint32_t header_size = big_endian(d), width = big_endian(d + 16), height = big_endian(d + 20);
    uint32_t byte_order = big_endian(d + 28), bits = big_endian(d + 44), stride = big_endian(d + 48);
    uint32_t red = big_endian(d + 56), green = big_endian(d + 60), blue = big_endian(d + 64);
    uint32_t colours = big_endian(d + 76);
    uint64_t pixels_at = uint64_t(header_size) + uint64_t(colours) * 12;
    // Pixels are 32 bits; after a mode switch (Wine's) xwd has been seen to
    // call them 24 while its rows still hold four bytes a pixel.
    if ((bits != 32 && bits != 24) || width > 8192 || height > 8192 ||
        pixels_at + uint64_t(stride) * height > dump.size() || stride < width * 4)
        return screen;
    screen.width = static_cast<int>(width);
    screen.height = static_cast<int>(height);
    screen.rgb.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t* row = d + pixels_at + uint64_t(y) * stride;
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t* p = row + x * 4;
            uint32_t pixel = byte_order ? big_endian(p)
                                        : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            uint8_t* out = &screen.rgb[(size_t(y) * width + x) * 3];
            out[0] = channel(pixel, red);
            out[1] = channel(pixel, green);
            out[2] = channel(pixel, blue);
        }
    }
    return screen;
}

std::vector<float> screen_grey(const Screen& screen)
{
    std::vector<float> grey(screen.rgb.size() / 3);
    for (size_t i = 0; i < grey.size(); i++)
        grey[i] = 0.299f * screen.rgb[3 * i] + 0.587f * screen.rgb[3 * i + 1] + 0.114f * screen.rgb[3 * i + 2];
    return grey;
}

std::vector<float> picture_grey(const fs::path& file, int width, int height)
{
    std::string command = "convert '" + file.string() + "' -resize " + std::to_string(width) + "x" +
                          std::to_string(height) + "! -colorspace gray -depth 8 gray:- 2>/dev/null";
    std::string raw = command_output(command);
    std::vector<float> grey;
    if (raw.size() == static_cast<size_t>(width) * height)
        for (unsigned char c : raw)
            grey.push_back(c);
    return grey;
}

std::vector<float> grey_negative(const std::vector<float>& grey)
{
    std::vector<float> out(grey.size());
    for (size_t i = 0; i < grey.size(); i++)
        out[i] = 255.0f - grey[i];
    return out;
}

std::vector<float> grey_upside_down(const std::vector<float>& grey, int width)
{
    std::vector<float> out(grey.size());
    size_t rows = grey.size() / width;
    for (size_t y = 0; y < rows; y++)
        std::copy_n(grey.begin() + y * width, width, out.begin() + (rows - 1 - y) * width);
    return out;
}

double grey_correlation(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double n = static_cast<double>(a.size()), sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (size_t i = 0; i < a.size(); i++) {
        sa += a[i];
        sb += b[i];
        saa += double(a[i]) * a[i];
        sbb += double(b[i]) * b[i];
        sab += double(a[i]) * b[i];
    }
    double cov = sab / n - (sa / n) * (sb / n);
    double va = saa / n - (sa / n) * (sa / n), vb = sbb / n - (sb / n) * (sb / n);
    if (va <= 1e-9 || vb <= 1e-9)
        return 0.0;
    return cov / std::sqrt(va * vb);
}

float grey_percentile(std::vector<float> grey, double share)
{
    if (grey.empty())
        return 0.0f;
    auto at = grey.begin() + static_cast<std::ptrdiff_t>(share * static_cast<double>(grey.size() - 1));
    std::nth_element(grey.begin(), at, grey.end());
    return *at;
}

double grey_share(const std::vector<float>& grey, float low, float high)
{
    if (grey.empty())
        return 0.0;
    size_t n = 0;
    for (float g : grey)
        n += g >= low && g <= high;
    return static_cast<double>(n) / grey.size();
}

std::string text_words(const std::string& text)
{
    // Letters (UTF-8 sequences count as letters) and digits; anything else
    // separates words.
    std::string out;
    bool gap = false;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c >= 0x80) {
            if (gap && !out.empty())
                out += ' ';
            out += static_cast<char>(c);
            gap = false;
        } else {
            gap = true;
        }
    }
    return out;
}

namespace {

std::u32string code_points(const std::string& text)
{
    // Continuation bytes (10xxxxxx) extend the code point before them.
    std::u32string out;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80 && !out.empty())
            out.back() = out.back() << 6 | (c & 0x3F);
        else
            out += char32_t(c);
    }
    return out;
}

}  // namespace

size_t text_distance(const std::string& a, const std::string& b)
{
    // Levenshtein, one row at a time.
    const std::u32string x = code_points(a), y = code_points(b);
    std::vector<size_t> row(y.size() + 1);
    for (size_t j = 0; j <= y.size(); j++)
        row[j] = j;
    for (size_t i = 1; i <= x.size(); i++) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= y.size(); j++) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] != y[j - 1])});
            diagonal = above;
        }
    }
    return row[y.size()];
}

std::string window_text(const DesktopWindow& window, const std::string& expected, size_t slack, double seconds)
{
    fs::path picture = fs::temp_directory_path() / ("tusse-box-" + std::to_string(getpid()) + ".pgm");
    auto start = std::chrono::steady_clock::now();
    std::string best;
    size_t best_distance = SIZE_MAX;
    // A box is mapped a moment before its text is drawn, and may be placed
    // again after it was first listed: each reading looks it up afresh.
    do {
        DesktopWindow text_part = desktop_window_find(window.id).value_or(window);
        // The text sits above the button; the button's own label stays out.
        text_part.height = text_part.height * 55 / 100;
        if (screen_crop_write(screen_grab(), text_part, picture)) {
            std::string text = text_words(command_output("tesseract '" + picture.string() + "' - -l nor 2>/dev/null"));
            size_t distance = text_distance(text, expected);
            if (distance < best_distance) {
                best = text;
                best_distance = distance;
            }
        }
        if (best_distance > slack)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (best_distance > slack && seconds_since(start) < seconds);
    fs::remove(picture);
    return best;
}

bool screen_crop_write(const Screen& screen, const DesktopWindow& window, const fs::path& file)
{
    // Light text on a dark box reads best dark on light and four times larger.
    constexpr int scale = 4;
    if (screen.rgb.empty() || window.x < 0 || window.y < 0 || window.width <= 0 || window.height <= 0 ||
        window.x + window.width > screen.width || window.y + window.height > screen.height)
        return false;
    std::vector<float> grey = screen_grey(screen);
    std::ofstream out(file, std::ios::binary);
    out << "P5\n" << window.width * scale << " " << window.height * scale << "\n255\n";
    std::string row(size_t(window.width) * scale, '\0');
    for (int y = 0; y < window.height; y++) {
        for (int x = 0; x < window.width; x++) {
            float g = grey[size_t(window.y + y) * screen.width + window.x + x];
            std::fill_n(row.begin() + x * scale, scale, static_cast<char>(255 - static_cast<int>(g)));
        }
        for (int i = 0; i < scale; i++)
            out << row;
    }
    return static_cast<bool>(out);
}

void key_press(const std::string& key)
{
    command_output("xdotool key " + key + " 2>/dev/null");
}

bool box_dismiss(const DesktopWindow& box, double seconds)
{
    // The OK button sits centred in the lower part of the box. A box that is
    // mapped but not yet listening misses the click; a person would click
    // again, or give the box the focus and press Return. The box may have
    // been placed again since it was listed: each try looks where it is now.
    auto start = std::chrono::steady_clock::now();
    do {
        const DesktopWindow now = desktop_window_find(box.id).value_or(box);
        std::string x = std::to_string(now.x + now.width / 2);
        std::string y = std::to_string(now.y + now.height * 72 / 100);
        command_output("xdotool mousemove " + x + " " + y + " click 1 2>/dev/null");
        if (desktop_window_gone_wait(box.name, 2))
            return true;
        command_output("xdotool windowfocus " + box.id + " key Return 2>/dev/null");
        if (desktop_window_gone_wait(box.name, 2))
            return true;
    } while (seconds_since(start) < seconds);
    return false;
}

double seconds_since(const std::chrono::steady_clock::time_point& since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
