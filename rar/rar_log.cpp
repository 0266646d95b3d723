/*
 * Appends timestamped messages to a text file through one shared state; until rar_log_open has
 * created the file, rar_log only counts its calls.
 */
#include "rar/rar_log.h"

#include <chrono>
#include <cstdio>
#include <cstring>

RarLogState rar_log_state = {{}, false, 0, true, 0};

uint32_t rar_tick_ms()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void rar_log_open(const char* path)
{
    RarLogState& log = rar_log_state;
    log.start_ms = rar_tick_ms();
    log.log_enabled = false;
    // Kept for rar_log to reopen; a path over 255 characters is cut to fit.
    std::snprintf(log.path, sizeof log.path, "%s", path);
    // Only created inside an existing folder: the reader never makes directories.
    FILE* file = std::fopen(log.path, "w");
    if (!file)
        return;
    log.log_enabled = true;
    std::fputs("Debug log of the TUSSE archive reader by Tussebanden\n", file);
    std::fputs("~^~~~~~~~~~~~~~~~~~~~~~~~~~~~~^~\n", file);
    std::fprintf(file, "(executable compiled on %s at %s)\n\n", __DATE__, __TIME__);
    std::fclose(file);
}

void rar_log(const char* text, const char* source_file, unsigned line)
{
    RarLogState& log = rar_log_state;
    // Counted even with logging off, because rar_resume_end compares this number with log_mark and
    // drops the kept decoder state if anything was reported.
    log.entries++;
    if (!log.log_enabled)
        return;
    FILE* file = std::fopen(log.path, "a");
    if (!file)
        return;
    // For example, start 0xFFFFFFF0 and now 0x10 give 32 ms.
    uint32_t elapsed = rar_tick_ms() - log.start_ms;  // unsigned: survives the tick wrap
    std::fprintf(file, " %8u ms (line %u in %s):\n              - %s\n", elapsed, line, source_file, text);
    std::fclose(file);
}
