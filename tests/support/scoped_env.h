// Environment variables set (or unset) for the length of a scope and put
// back as they were afterwards, with the PSX_ read-once cache forgotten on
// both sides.
#pragma once

#include "core/base/psx_env.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const char *name, const char *value) { set(name, value); }
    ~ScopedEnv()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            apply(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
        psx_env_forget_all();
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

    // value null: the variable is unset.
    ScopedEnv &set(const char *name, const char *value)
    {
        const char *old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        apply(name, value);
        psx_env_forget_all();
        return *this;
    }

private:
    static void apply(const char *name, const char *value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace test_support
