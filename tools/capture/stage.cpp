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

namespace {

// The folder as the user would look for it.
std::string absolute_text(const std::string& folder) {
    std::error_code error;
    const fs::path at = fs::absolute(folder.empty() ? fs::path(".") : fs::path(folder), error);
    if (error)
        return folder;
    const fs::path normal = at.lexically_normal();
    return (normal.has_filename() ? normal : normal.parent_path()).string();
}

}  // namespace

std::string stage_choose(const std::string& given, std::string* error) {
    if (!given.empty()) {
        if (stage_holds_show(given))
            return given;
        *error = "--stage " + absolute_text(given) + " holds neither vazov.tmp nor data/";
        return {};
    }
    if (stage_holds_show("."))
        return ".";
    const std::string installed = stage_installed();
    if (!installed.empty() && stage_holds_show(installed))
        return installed;
    const std::string here = absolute_text(".");
    *error = "no show found: " +
             (installed.empty() ? here + " holds" : "neither " + here + " nor " + installed + " hold") +
             " vazov.tmp or data/; run it in the show's folder, or give --stage";
    return {};
}
