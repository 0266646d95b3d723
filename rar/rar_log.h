// The archive reader's debug log: every reason for a failure ends up here and
// nowhere else (callers only see 0 or 1).
#pragma once
#include <cstdint>

struct RarLogState {
    char path[256];
    bool log_enabled;
    uint32_t start_ms;  // tick count when the log was created
    bool first_call;    // set until the first rar_extract of the process
    uint32_t entries;   // entries made so far, written or not
};
extern RarLogState rar_log_state;

// Creates (or truncates) the log and writes its banner; a missing folder leaves logging off.
void rar_log_open(const char* path);
// Appends one entry; the file is reopened per entry so each line survives a crash.
void rar_log(const char* text, const char* source_file, unsigned line);
// Milliseconds from a steady clock, wrapping like a 32-bit tick counter.
uint32_t rar_tick_ms();

#define RAR_LOG(text) rar_log((text), __FILE_NAME__, __LINE__)
