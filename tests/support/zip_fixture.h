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
    uint16_t flags = 0;         // general purpose flags (bit 0 encrypted, bit 3 data descriptor)
    int64_t declared_size = -1; // the uncompressed size recorded, when not the data's
};

// The archive's bytes; with zip64 every size and offset is in the ZIP64
// extra field and the ZIP64 end records are written.
std::vector<uint8_t> build(const std::vector<Entry> &entries, bool zip64 = false);
void write(const std::filesystem::path &zip, const std::vector<Entry> &entries, bool zip64 = false);
// The archive with a comment of these bytes after its end record.
std::vector<uint8_t> with_comment(std::vector<uint8_t> zip, const std::string &comment);
// Every file and folder below folder, with its mode, named by its path
// from folder with prefix before it ("" or "top/"); links are not followed.
std::vector<Entry> entries_of_folder(const std::filesystem::path &folder, const std::string &prefix = "");

} // namespace test_zip
