// The capture program run the way the stills tests run it; included by the
// tests whose targets name the program, the stage and the leak-check shim.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/show/stills.h"
#include "tests/support/process.h"

// The capture program into a fresh `folder` at the stills' rate, with `args`
// (--from/--to, --size, or nothing for the whole show); its exit code, and
// the command in *command for a failure's message.
inline int stills_capture(const std::filesystem::path& folder, const std::string& args, std::string* command) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The driver kept loaded to the end, so that a leak check can still name
    // what it keeps (see keep_libraries.cpp).
    const char* asan = std::getenv("ASAN_OPTIONS");
    *command = "cd '" TUSSE_STAGE_DIR "' && LD_PRELOAD='" TUSSE_KEEP_SHIM "' ASAN_OPTIONS='" +
               std::string(asan ? asan : "") + ":verify_asan_link_order=0' '" TUSSE_CAPTURE_PROGRAM "' --fps " +
               std::to_string(stills_fps) + " " + args + " --out '" + folder.string() + "' 2>'" +
               (folder / "stderr.txt").string() + "'";
    return command_status(*command);
}
