/*
 * Makes temporary folders and redirects process-wide settings into them, undoing both in
 * destructors. The derived classes build on ScratchDir: its constructor makes the folder before
 * theirs point the working folder, TMPDIR or the program folder at it, and destruction runs the
 * other way, so each setting is put back before the folder goes. Each of these destructors asks
 * owned() first, which keeps a forked child from undoing its parent's setup. The remaining
 * functions link or copy programs, compare folder listings and read or write whole files.
 */
#include "scratch_files.h"

#include "core/base/program_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace test_files {

ScratchDir::ScratchDir() : owner_(::getpid())
{
    // mkdtemp replaces the six X characters in place, so it needs a writable string. When it
    // fails, path_ stays empty and owned() is false.
    std::string pattern = (fs::temp_directory_path() / "velmorant-test-XXXXXX").string();
    if (char *made = ::mkdtemp(pattern.data()))
        path_ = made;
}

ScratchDir::~ScratchDir()
{
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (owned())
        fs::remove_all(path_, ec);
}

bool ScratchDir::owned() const
{
    return !path_.empty() && owner_ == ::getpid();
}

WorkingFolder::WorkingFolder()
{
    std::error_code ec;
    previous_ = fs::current_path(ec);
    fs::current_path(path(), ec);
}

WorkingFolder::~WorkingFolder()
{
    std::error_code ec;
    // Runs before the base destructor removes the folder; previous_ is empty when the old working
    // folder could not be read.
    if (owned() && !previous_.empty())
        fs::current_path(previous_, ec);
}

OutputFolder::OutputFolder()
{
    // The optional tells a variable that was unset from one set to an empty value. The scratch
    // folder already exists by now, so it lies in the previous temporary folder.
    if (const char *tmpdir = std::getenv("TMPDIR"))
        previous_tmpdir_ = tmpdir;
    ::setenv("TMPDIR", path().c_str(), 1);
}

OutputFolder::~OutputFolder()
{
    if (!owned())
        return;
    if (previous_tmpdir_)
        ::setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

ProgramFolder::ProgramFolder()
{
    psx_program_folder_redirect(path().c_str());
}

ProgramFolder::~ProgramFolder()
{
    if (owned())
        psx_program_folder_redirect(nullptr);
}

void link_or_copy(const fs::path &from, const fs::path &to)
{
    std::error_code ec;
    // Any failure to link, not just a second file system, leads to the copy, which throws if it
    // fails too or if the target exists.
    fs::create_hard_link(from, to, ec);
    if (ec)
        fs::copy_file(from, to);
}

fs::path copy_of_this_program(const fs::path &folder)
{
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path copy = folder / self.filename();
    fs::create_directories(folder);
    link_or_copy(self, copy);
    return copy;
}

void work_in_scratch_folder()
{
    // Made on the first call and owned by the process making it; being static, it is destroyed at
    // a normal exit, not by abort or _exit.
    static ScratchDir folder;
    fs::current_path(folder.path());
}

FolderEntries::FolderEntries(const fs::path &folder, const fs::path &except)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code stat_ec;
        // The cheap name test comes first; equivalent then confirms that it is the same entry and
        // not a namesake elsewhere.
        if (!except.empty() && it->path().filename() == except.filename() &&
            fs::equivalent(it->path(), except, stat_ec))
            continue;
        // An entry whose time cannot be read is still recorded, with the minimum time value.
        entries_[it->path().filename().string()] = fs::last_write_time(it->path(), stat_ec);
    }
}

std::vector<std::string> FolderEntries::changes_since(const FolderEntries &before) const
{
    // Made and changed entries come first in name order, then the removed ones, also in name
    // order.
    std::vector<std::string> changes;
    for (const auto &[name, time] : entries_) {
        const auto was = before.entries_.find(name);
        if (was == before.entries_.end())
            changes.push_back(name + " (made)");
        else if (was->second != time)
            changes.push_back(name + " (changed)");
    }
    for (const auto &[name, time] : before.entries_)
        if (!entries_.count(name))
            changes.push_back(name + " (removed)");
    return changes;
}

void write_bytes(const fs::path &p, const Bytes &data)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

void write_text(const fs::path &p, const std::string &text)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

Bytes read_bytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string read_text(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace test_files
