// A test's own temporary folder, with the `.usda` format registered, for
// tests that write the files a stage opens.
#pragma once

#include "usdsupport/usda.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class UsdTestFolder : public testing::Test {
protected:
    void SetUp() override {
        KeloUsdSupport::registerUsdaFormat();
        char pattern[] = "/tmp/usd-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        _dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(_dir); }

    // Writes `bytes` as `name` (folders made as needed); its path.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = _dir / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    std::filesystem::path _dir;
};
