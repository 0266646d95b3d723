// A working folder holding the built content from one source only, so that a
// load that works can only have come from it.
#pragma once
#include <filesystem>
#include <ostream>

#include "tests/assets/asset_stage.h"

enum class ContentSource { archive, loose };

inline void PrintTo(ContentSource source, std::ostream* out) {
    *out << (source == ContentSource::archive ? "vazov.tmp" : "data/");
}

inline const char* content_source_name(ContentSource source) {
    return source == ContentSource::archive ? "Archive" : "DataFolder";
}

// Copies vazov.tmp, or every file of data/, from the build's stage into `stage`.
inline void content_stage_fill(const AssetStage& stage, ContentSource source) {
    namespace fs = std::filesystem;
    const fs::path built = TUSSE_STAGE_DIR;
    if (source == ContentSource::archive) {
        fs::copy_file(built / "vazov.tmp", stage.root / "vazov.tmp");
        return;
    }
    for (const auto& entry : fs::directory_iterator(built / "data"))
        fs::copy_file(entry.path(), stage.root / "data" / entry.path().filename());
}
