// Files beside the test program itself (the sidecars, the disc conversion
// script and its output), which the launcher code finds through the running
// executable's folder. Test programs run at the same time, so a test that
// writes them holds a lock on the folder for its whole length and removes
// them again afterwards.
#pragma once
#include "host/media/bios_disc_location.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

class ExeFolderFiles {
public:
    ExeFolderFiles()
    {
        lock_ = ::open((dir_ / ".velmorant_exe_folder.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (lock_ >= 0)
            ::flock(lock_, LOCK_EX);
        remove_all();
    }
    ~ExeFolderFiles()
    {
        remove_all();
        if (lock_ >= 0)
            ::close(lock_);
    }
    ExeFolderFiles(const ExeFolderFiles &) = delete;
    ExeFolderFiles &operator=(const ExeFolderFiles &) = delete;

    const std::filesystem::path &dir() const { return dir_; }

private:
    void remove_all()
    {
        std::error_code ec;
        for (const char *name : {"bios.cfg", "disc.cfg", "tools", "zelv"})
            std::filesystem::remove_all(dir_ / name, ec);
    }

    std::filesystem::path dir_ = exe_dir_from_argv(nullptr);
    int lock_ = -1;
};
