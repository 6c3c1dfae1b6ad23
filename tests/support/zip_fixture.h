// ZIP archives made by the tests: any entry name, stored or deflated data,
// a Unix mode (links and executables) and, optionally, ZIP64 records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_zip {

struct Entry {
    std::string name;
    std::string data;
    uint32_t unix_mode = 0; // 0: recorded as made on DOS, without a mode
    bool deflate = false;
};

// The archive's bytes; with zip64 every size and offset is in the ZIP64
// extra field and the ZIP64 end records are written.
std::vector<uint8_t> build(const std::vector<Entry> &entries, bool zip64 = false);
void write(const std::filesystem::path &zip, const std::vector<Entry> &entries, bool zip64 = false);
// Every file and folder below folder, with its mode, named by its path
// from folder with prefix before it ("" or "top/"); links are not followed.
std::vector<Entry> entries_of_folder(const std::filesystem::path &folder, const std::string &prefix = "");

} // namespace test_zip
