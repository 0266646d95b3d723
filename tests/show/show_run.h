// What the show program tests share, whichever system the program was built
// for: a run whose sound lands in a file (which tells where the show is: by
// its length here, by where the heard sound lies in the soundtrack under
// Wine), and what every run is checked against.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/show/desktop.h"

extern const char* const show_title;
extern const char* const farewell_caption;
extern const char* const farewell_text;
extern const char* const error_caption;  // what the system shows for no caption

struct ShowRun {
    Program program;
    std::filesystem::path sound_file;
    // Byte offset in the sound file at which playback began, once heard.
    std::optional<uint64_t> playback_start;
    uint64_t scanned = 0;
    // The words the program put in the box with this caption, exactly (not
    // read off the screen): each system has its own way to learn them.
    std::function<std::string(const DesktopWindow& box, const std::string& caption)> box_text;
    // Whether the box is also read off the screen, where a letter may be
    // mistaken now and then but a box without its text fails.
    bool box_read_off_screen = true;
    // Whether the program can be held still for a look at the screen. It
    // cannot where the sound is recorded after the device (a held program
    // leaves gaps that the recording fills with silence).
    bool holdable = true;
    // Sound the device holds ahead of what the sound file has, in seconds.
    double device_lead = 0.25;

    virtual ~ShowRun() = default;
    // Seconds of soundtrack played so far (0 until the track is heard).
    virtual double clock();
    bool running();
    bool clock_wait(double seconds, double timeout);
    // True while the sound has not reached `seconds` and the show still runs.
    bool before(double seconds);
    // The screen, and in `at` the sound's position by which what it shows
    // was drawn (give or take device_lead): held still for the look when
    // the program can be, else the position once the look is over.
    std::vector<float> screen_look(double& at);
};

// The whole show from its window's arrival to its farewell: the loading
// picture from the show's start, the pictures at their moments, the flash,
// the ending by itself. With `until` short of the opening's second moment
// (21 s), only the loading picture and the first moment, then Escape.
void show_timeline_expect(ShowRun& show, double until = 90.0);
// The program's one message box: it holds exactly these words, the show
// window was gone before the box came; OK ends the program with `exit_code`.
void box_expect(ShowRun& show, const std::string& caption, const std::string& text, int exit_code);
// The farewell box after any ending; OK ends the program with 0.
void farewell_expect(ShowRun& show);
// A start-up failure's box: the show window gone, no sound, the message,
// OK ends the program with 1.
void startup_failure_expect(ShowRun& show, const char* message);

// The ways a person ends the show early: Escape, and the window manager's
// close (Alt+F4) on the show window.
struct Ending {
    const char* name;
    bool window_manager;
    const char* keys;
};
void PrintTo(const Ending& ending, std::ostream* out);
inline const Ending show_endings[] = {{"escape", false, "Escape"}, {"window_close", true, "alt+F4"}};

// A start-up failure provoked for real: its message, exit code 1, and no
// show window left behind when the message comes.
struct Failure {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset;    // environment names taken away
    std::vector<std::string> missing;  // assets taken away (the archive goes too)
    const char* message;
};
void PrintTo(const Failure& failure, std::ostream* out);
