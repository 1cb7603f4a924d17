#pragma once
// Whole files read and written in one call, for tests.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace tilora::test {

// The file's bytes, or "" when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    const std::string bytes = ReadAll(path);
    return {bytes.begin(), bytes.end()};
}

// A file of tests/data (TILORA_TEST_DATA), by its path there.
inline std::filesystem::path Fixture(const std::string& relative) {
    return std::filesystem::path(TILORA_TEST_DATA) / relative;
}

// A file of tests/data's bytes; one that cannot be read fails the test that
// needs it, saying which, instead of handing it an empty file.
inline std::string ReadFixture(const std::string& relative) {
    const std::filesystem::path path = Fixture(relative);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("test data " + path.string() + " cannot be read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder, sorted.
inline std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace tilora::test
