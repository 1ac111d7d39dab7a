// Files for the asset paths of inline stages: asset paths resolve only to
// existing files, so a test makes the files its stage names.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

class ScratchAssets {
public:
    ScratchAssets()
        : folder((std::filesystem::temp_directory_path() /
                  ("usd_direct_assets_" + std::to_string(::getpid()) + "_" + std::to_string(next()++)))
                     .string()) {}
    ~ScratchAssets() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    ScratchAssets(const ScratchAssets&) = delete;
    ScratchAssets& operator=(const ScratchAssets&) = delete;

    // The stage text with every relative "@path@" made absolute under the
    // folder, where an empty file of that name is made.
    std::string place(const std::string& usda) const {
        std::string text;
        std::size_t from = 0;
        for (std::size_t open = usda.find('@'); open != std::string::npos; open = usda.find('@', from)) {
            const std::size_t close = usda.find('@', open + 1);
            if (close == std::string::npos) break;
            std::string path = usda.substr(open + 1, close - open - 1);
            if (!path.empty() && path.front() != '/') {
                const std::filesystem::path file = std::filesystem::path(folder) / path;
                std::filesystem::create_directories(file.parent_path());
                std::ofstream{file};
                path = file.string();
            }
            text += usda.substr(from, open - from) + '@' + path + '@';
            from = close + 1;
        }
        return text + usda.substr(from);
    }

    const std::string folder;

private:
    static std::atomic<int>& next() {
        static std::atomic<int> counter{0};
        return counter;
    }
};
