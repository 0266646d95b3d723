// Shared by the writer's tests: a scratch folder and read-back through the reader.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "rar/rar.h"
#include "tools/rarwrite/rarwrite.h"

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "rarwrite-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

// The entry as the reader delivers it; `ok` false when rar_extract failed.
struct Extracted {
    bool ok = false;
    std::vector<uint8_t> data;
};

inline Extracted read_back(const std::string& archive, const std::string& name, const char* password) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    Extracted e;
    e.ok = rar_extract(&data, &size, name.c_str(), archive.c_str(), password) == 1;
    if (data) e.data.assign(data, data + size);
    std::free(data);
    return e;
}
