#include "scratch_files.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace test_files {

ScratchDir::ScratchDir()
{
    std::string pattern = (fs::temp_directory_path() / "velmorant-test-XXXXXX").string();
    if (char *made = ::mkdtemp(pattern.data()))
        path_ = made;
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    if (!path_.empty())
        fs::remove_all(path_, ec);
}

void work_in_scratch_folder()
{
    static ScratchDir folder;
    fs::current_path(folder.path());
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
