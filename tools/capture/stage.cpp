#include "tools/capture/stage.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool stage_holds_show(const std::string& folder) {
    std::error_code ignored;
    const fs::path at = folder.empty() ? fs::path(".") : fs::path(folder);
    return fs::is_regular_file(at / "vazov.tmp", ignored) || fs::is_directory(at / "data", ignored);
}

std::string stage_installed() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    // The package puts the program and the show side by side under one prefix.
    return (self.parent_path() / TUSSE_STAGE_FROM_PROGRAM).lexically_normal().string();
}

std::string stage_choose(const std::string& given, std::string* error) {
    if (!given.empty()) {
        if (stage_holds_show(given))
            return given;
        *error = "--stage " + given + " holds neither vazov.tmp nor data/";
        return {};
    }
    if (stage_holds_show("."))
        return ".";
    const std::string installed = stage_installed();
    if (!installed.empty() && stage_holds_show(installed))
        return installed;
    *error = "no show here: run it in the folder that holds vazov.tmp and data/, or give --stage" +
             (installed.empty() ? std::string() : " (nor is it installed in " + installed + ")");
    return {};
}
