// PSX_ environment switches: parse rules and the read-once caches.
#include "psx_env.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex s_env_lock;
// The lists link the callers' own objects and never drop one, so a switch or number must outlive
// every later use of them.
PsxEnvSwitch *s_switches = nullptr; // every switch read so far
PsxEnvNumber *s_numbers = nullptr;
} // namespace

extern "C" const char *psx_env_text(const char *name)
{
    return std::getenv(name);
}

// Only the first character counts: "01" is off under PSX_ENV_SET_NOT_ZERO. An unset or empty
// variable is on under PSX_ENV_UNLESS_ZERO and off under the other two.
extern "C" int psx_env_flag(const char *name, PsxEnvRule rule)
{
    const char *v = std::getenv(name);
    switch (rule) {
    case PSX_ENV_SET_NOT_ZERO:
        return v && v[0] != '\0' && v[0] != '0';
    case PSX_ENV_UNLESS_ZERO:
        return !(v && v[0] == '0');
    case PSX_ENV_BEGINS_WITH_1:
        return v && v[0] == '1';
    }
    return 0;
}

// Text after the digits is ignored, so "12ab" gives 12; without a leading digit the result is 0
// and out stays untouched.
extern "C" int psx_env_parse_int(const char *text, int64_t *out)
{
    if (!text)
        return 0;
    const char *p = text;
    int negative = 0;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return 0;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Tested before multiplying, since signed overflow is undefined.
        if (value > (INT64_MAX - (*p - '0')) / 10) {
            value = INT64_MAX; // saturate rather than wrap
            while (*p >= '0' && *p <= '9')
                ++p;
            break;
        }
        value = value * 10 + (*p - '0');
    }
    *out = negative ? -value : value;
    return 1;
}

extern "C" int psx_env_switch_read(PsxEnvSwitch *sw)
{
    std::lock_guard<std::mutex> guard(s_env_lock);
    // Checked under the lock, as another thread may have read it meanwhile.
    if (sw->state < 0) {
        bool listed = false;
        for (PsxEnvSwitch *it = s_switches; it; it = it->next)
            listed |= it == sw;
        // A forgotten switch is still linked; linking it twice would corrupt the list.
        if (!listed) {
            sw->next = s_switches;
            s_switches = sw;
        }
        std::atomic_ref<int>(sw->state).store(psx_env_flag(sw->name, sw->rule), std::memory_order_release);
    }
    return sw->state;
}

extern "C" int64_t psx_env_number_read(PsxEnvNumber *num)
{
    std::lock_guard<std::mutex> guard(s_env_lock);
    if (!num->read) {
        bool listed = false;
        for (PsxEnvNumber *it = s_numbers; it; it = it->next)
            listed |= it == num;
        if (!listed) {
            num->next = s_numbers;
            s_numbers = num;
        }
        // Stays in force when the variable is unset or no number.
        int64_t value = num->fallback;
        psx_env_parse_int(std::getenv(num->name), &value);
        num->value = value;
        // Set after value, with release order, so a thread that acquires read as 1 also sees the
        // value.
        std::atomic_ref<int>(num->read).store(1, std::memory_order_release);
    }
    return num->value;
}

// Marks everything unread but keeps the links; the next read asks the environment again.
extern "C" void psx_env_forget_all(void)
{
    std::lock_guard<std::mutex> guard(s_env_lock);
    for (PsxEnvSwitch *it = s_switches; it; it = it->next)
        std::atomic_ref<int>(it->state).store(-1, std::memory_order_release);
    for (PsxEnvNumber *it = s_numbers; it; it = it->next)
        std::atomic_ref<int>(it->read).store(0, std::memory_order_release);
}
