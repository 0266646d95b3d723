// What the show program tests share, whichever system the program was built
// for: a run whose sound lands in a file that grows at the play rate (and so
// tells where the show is), and what every run is checked against.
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
    // Reads a box's text (as text_words), given what it should say; by
    // default off the screen with the text reader.
    std::function<std::string(const DesktopWindow& box, const std::string& expected)> box_text =
        [](const DesktopWindow& box, const std::string& expected) { return window_text(box, expected, 30); };

    // Seconds of soundtrack played so far (0 until the track is heard).
    double clock();
    bool running();
    bool clock_wait(double seconds, double timeout);
    // True while the sound has not reached `seconds` and the show still runs.
    bool before(double seconds);
};

// The whole show from its window's arrival to its farewell: the pictures at
// their moments, the flash, the ending by itself.
void show_timeline_expect(ShowRun& show);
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
