// Files made at test time: a fresh scratch folder, removed with everything
// in it, and whole files written and read in one call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_files {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    fs::path path_;
};

// For a process about to stop fatally (a death test's child): a fresh
// scratch folder becomes its working folder, where a fatal stop leaves its
// reports, and is removed when the process exits.
void work_in_scratch_folder();

// Whole files, their folders made as needed.
void write_bytes(const fs::path &p, const Bytes &data);
void write_text(const fs::path &p, const std::string &text);
Bytes read_bytes(const fs::path &p);
// The file's text; empty when it cannot be read.
std::string read_text(const fs::path &p);

} // namespace test_files
