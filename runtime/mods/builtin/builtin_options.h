// One option text as a built-in plugin reads it: from a named package and
// feature, or from the plugin being activated. A missing, empty or
// too-long value reads as empty.
#pragma once
#include <stdint.h>

#include <cstddef>

class BuiltinOption {
public:
    static constexpr size_t kMax = 32;
    // The option of a named package and feature, read into capacity bytes.
    BuiltinOption(const char *package, const char *feature, const char *key, size_t capacity = 16);
    // The activated plugin's own option.
    explicit BuiltinOption(const char *key, size_t capacity = 16);

    const char *text() const { return text_; }
    bool present() const { return text_[0] != 0; }
    // Exactly "true"; exactly "false" (an absent option is neither).
    bool is_true() const;
    bool is_false() const;
    // The whole text as a positive decimal number, else fallback.
    uint32_t positive_or(uint32_t fallback) const;
    // The leading digits as a number (0 without any).
    long leading_number() const;

private:
    char text_[kMax] = {};
};
