// Files made at test time: a fresh scratch folder, removed with everything
// in it; scratch folders that stand in for the places the program writes
// to (the working folder, the temporary folder, the program's own folder);
// a folder's entries, to see what was written into it; and whole files
// written and read in one call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_files {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Made in the temporary folder; removed by the process that made it only,
// so that a forked child ending normally leaves its parent's folder alone.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

protected:
    bool owned() const;

private:
    fs::path path_;
    pid_t owner_;
};

// A scratch folder that is the working folder until destruction: relative
// paths the program writes to (its reports and dumps) land in it.
class WorkingFolder : public ScratchDir {
public:
    WorkingFolder();
    ~WorkingFolder();

private:
    fs::path previous_;
};

// A scratch folder that is the working folder and the temporary folder
// (TMPDIR, which child processes inherit) until destruction. Every test
// runs in one of its own (see console_environment.cpp).
class OutputFolder : public WorkingFolder {
public:
    OutputFolder();
    ~OutputFolder();

private:
    std::optional<std::string> previous_tmpdir_;
};

// A scratch folder that is the program's folder until destruction: the
// files the program keeps beside itself (remembered paths, input and key
// settings, shots, memory cards by default) land in it.
class ProgramFolder : public ScratchDir {
public:
    ProgramFolder();
    ~ProgramFolder();
};

// from at to (a new name): a hard link where both are on one file system,
// else a copy. Tests lay programs out beside their data this way so that
// many runs at once cost no disk; the file is shared, so never write to it.
void link_or_copy(const fs::path &from, const fs::path &to);

// This program under its own name in folder (made as needed), hard-linked
// or else copied: a private copy whose own folder is folder.
fs::path copy_of_this_program(const fs::path &folder);

// For a process about to stop fatally (a death test's child): a fresh
// scratch folder becomes its working folder, where a fatal stop leaves its
// reports, and is removed when the process exits.
void work_in_scratch_folder();

// The entries of a folder with their modification times: writing or
// replacing a file in it, or making or removing an entry in a folder
// within, changes them. Empty for a folder that cannot be read.
class FolderEntries {
public:
    FolderEntries() = default;
    // All entries but `except` (a scratch folder the caller owns there).
    explicit FolderEntries(const fs::path &folder, const fs::path &except = {});
    // The entries made, changed or removed since `before`, each as its name
    // and what happened to it ("disc.cfg (made)").
    std::vector<std::string> changes_since(const FolderEntries &before) const;

private:
    std::map<std::string, fs::file_time_type> entries_;
};

// Whole files, their folders made as needed.
void write_bytes(const fs::path &p, const Bytes &data);
void write_text(const fs::path &p, const std::string &text);
Bytes read_bytes(const fs::path &p);
// The file's text; empty when it cannot be read.
std::string read_text(const fs::path &p);

} // namespace test_files
