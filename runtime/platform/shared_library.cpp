// Trusted loading of native libraries and the names they export.
#include "shared_library.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace psx {

namespace {

// A folder on the path: private, or sticky and root's.
bool folder_ok(const std::string &folder)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // In a sticky folder only an entry's owner, the folder's owner or root can rename or remove
    // it, so one that everybody can write to still passes when root owns it.
    return file_private(st) || ((st.st_mode & S_ISVTX) && st.st_uid == 0);
}

std::string absolute(const std::string &path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// A short read counts as failure, so a truncated file never has a partly filled out taken for
// data.
bool read_at(int fd, uint64_t offset, void *out, size_t n)
{
    return ::pread(fd, out, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
}

} // namespace

bool file_private(const struct stat &st)
{
    return (st.st_uid == ::geteuid() || st.st_uid == 0) && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

const char *library_path_untrusted(const std::string &path)
{
    const std::string full = absolute(path);
    struct stat st;
    // lstat makes a symbolic link fail here, as the link itself is not a regular file.
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "library is not a regular file";
    if (!file_private(st))
        return "library writable by others";
    // For "/opt/a/lib.so" this checks "/opt/a" and then "/opt"; a slash at index 0 ends the loop,
    // and "/" is checked after it.
    for (size_t slash = full.find_last_of('/'); slash != std::string::npos && slash > 0;
         slash = full.find_last_of('/', slash - 1))
        if (!folder_ok(full.substr(0, slash)))
            return "a folder on the library's path is writable by others";
    return folder_ok("/") ? nullptr : "a folder on the library's path is writable by others";
}

bool library_open(const std::string &path, SharedLibrary *library, std::string *error)
{
    *library = SharedLibrary{};
    if (const char *why = library_path_untrusted(path)) {
        *error = why;
        return false;
    }
    // O_NOFOLLOW refuses a symbolic link put in the file's place since the path check;
    // library_open_descriptor then checks the opened file itself.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = "library writable by others";
        return false;
    }
    return library_open_descriptor(fd, library, error);
}

// Overwrites *library without closing what it held, so a loaded one must go through library_close
// first. On success fd belongs to *library.
bool library_open_descriptor(int fd, SharedLibrary *library, std::string *error)
{
    *library = SharedLibrary{};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !file_private(st)) {
        ::close(fd);
        *error = "library writable by others";
        return false;
    }
    // Load the very file that was checked, not whatever the name points at now.
    char fd_path[64];
    std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", fd);
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the library's names out of the lookups of libraries loaded later.
    void *handle = ::dlopen(fd_path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = ::dlerror();
        *error = reason ? reason : "dlopen failed";
        ::close(fd);
        return false;
    }
    library->handle = handle;
    library->fd = fd;
    return true;
}

std::string library_image_path(const SharedLibrary &library)
{
    // The name holds only until library_close, after which the number can belong to another file.
    return "/proc/self/fd/" + std::to_string(library.fd);
}

void *library_symbol(const SharedLibrary &library, const char *name)
{
    return library.handle ? ::dlsym(library.handle, name) : nullptr;
}

void library_close(SharedLibrary *library)
{
    if (library->handle)
        ::dlclose(library->handle);
    if (library->fd >= 0)
        ::close(library->fd);
    *library = SharedLibrary{};
}

bool library_exports(const std::string &path, const std::function<void(const char *)> &fn)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    Elf64_Ehdr eh;
    // The tests run left to right, so no header field is used before the whole header was read and
    // its magic matched.
    bool ok = read_at(fd, 0, &eh, sizeof eh) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
              eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_type == ET_DYN && eh.e_shentsize == sizeof(Elf64_Shdr) &&
              eh.e_shnum > 0 && eh.e_shnum < 4096;
    std::vector<Elf64_Shdr> sections(ok ? eh.e_shnum : 0);
    ok = ok && read_at(fd, eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr));
    const Elf64_Shdr *dynsym = nullptr;
    // sh_link is the index of the symbol table's string table; testing it here makes the lookup in
    // sections below valid.
    for (const Elf64_Shdr &s : sections)
        if (s.sh_type == SHT_DYNSYM && s.sh_link < sections.size())
            dynsym = &s;
    ok = ok && dynsym && dynsym->sh_entsize == sizeof(Elf64_Sym) && dynsym->sh_size < (64u << 20);
    if (ok) {
        const Elf64_Shdr &strtab = sections[dynsym->sh_link];
        std::vector<Elf64_Sym> symbols(dynsym->sh_size / sizeof(Elf64_Sym));
        std::vector<char> names(strtab.sh_size + 1, '\0');
        ok = strtab.sh_size < (64u << 20) &&
             read_at(fd, dynsym->sh_offset, symbols.data(), symbols.size() * sizeof(Elf64_Sym)) &&
             read_at(fd, strtab.sh_offset, names.data(), strtab.sh_size);
        for (size_t i = 0; ok && i < symbols.size(); ++i) {
            const Elf64_Sym &s = symbols[i];
            const int type = ELF64_ST_TYPE(s.st_info);
            // Undefined entries are imports. names has one byte more than the table, a NUL, so a
            // name running to the table's end still ends.
            if (s.st_shndx == SHN_UNDEF || s.st_name >= strtab.sh_size || (type != STT_FUNC && type != STT_OBJECT))
                continue;
            // The pointer is valid only until library_exports returns, so fn must copy a name it
            // keeps.
            fn(names.data() + s.st_name);
        }
    }
    ::close(fd);
    return ok;
}

} // namespace psx
