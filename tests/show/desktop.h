// What a person at the X desktop does with the show: start it from its
// folder, look at the screen, read a message box, press keys. Everything
// goes through the desktop's own tools (xwininfo, xwd, xdotool, tesseract;
// ImageMagick's convert for the reference pictures).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"

// A program started in `folder` with its standard output and error in files
// beside the folder; `unset` names are removed from the environment, `set`
// pairs are added; `args` follow the program's name on its command line.
Program program_start(const std::filesystem::path& binary, const std::filesystem::path& folder,
                      const std::vector<std::pair<std::string, std::string>>& set,
                      const std::vector<std::string>& unset = {}, const std::vector<std::string>& args = {});

// Polls until the file exists and holds `text`; false after `seconds`.
bool file_text_wait(const std::filesystem::path& file, const std::string& text, double seconds);

// Openbox, started in `folder` and waited for until it has finished starting
// up, as a person's desktop has before they start a program on it. A window
// manager that is still starting can lose a window mapped meanwhile. pid is
// -1 when it was not up within `seconds`.
Program window_manager_start(const std::filesystem::path& folder, double seconds);

// A top-level window as xwininfo lists it.
struct DesktopWindow {
    std::string id;
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
};
std::vector<DesktopWindow> desktop_windows();
// The window of that id as it is listed now, if it is still there.
std::optional<DesktopWindow> desktop_window_find(const std::string& id);
// Polls until a window of that name is mapped; nullopt after `seconds`.
std::optional<DesktopWindow> desktop_window_wait(const std::string& name, double seconds);
// Polls until a window manager has taken in a window (lists it as its client)
// and made it the active one, which its keys act on.
bool desktop_managed_wait(double seconds);
// Polls until no window of that name is left.
bool desktop_window_gone_wait(const std::string& name, double seconds);

// The whole 640x480 screen, 3 bytes a pixel, top row first.
struct Screen {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
Screen screen_grab();
// The window's part of the screen, negated and four times larger, as a PGM
// file for the text reader.
bool screen_crop_write(const Screen& screen, const DesktopWindow& window, const std::filesystem::path& file);
// Grey levels 0..255, one a pixel.
std::vector<float> screen_grey(const Screen& screen);

// A picture file scaled to width x height, grey, top row first.
std::vector<float> picture_grey(const std::filesystem::path& file, int width, int height);
std::vector<float> grey_negative(const std::vector<float>& grey);
std::vector<float> grey_upside_down(const std::vector<float>& grey, int width);
// Pearson correlation of two equally long grey images.
double grey_correlation(const std::vector<float>& a, const std::vector<float>& b);
// The grey level below which `share` of the pixels lie.
float grey_percentile(std::vector<float> grey, double share);
// Share of pixels whose grey level lies within [low, high].
double grey_share(const std::vector<float>& grey, float low, float high);

// The text in the upper part of a message box (above its button), read off
// the screen as text_words; read again until it lies within `slack`
// characters (text_distance) of `expected` or `seconds` have passed. The
// closest reading is returned.
std::string window_text(const DesktopWindow& window, const std::string& expected, size_t slack, double seconds);
// Letters and digits only, words separated by single spaces, so punctuation
// that the reader mistakes is ignored.
std::string text_words(const std::string& text);
// Characters (UTF-8 code points) to insert, delete or replace to turn one
// text into the other.
size_t text_distance(const std::string& a, const std::string& b);

// A key pressed and released as the keyboard would send it, to the window
// under the pointer.
void key_press(const std::string& key);
// Clicks the box's OK button until the box is gone; false if it is still
// there after `seconds`.
bool box_dismiss(const DesktopWindow& box, double seconds);

// Seconds since a moment.
double seconds_since(const std::chrono::steady_clock::time_point& since);
