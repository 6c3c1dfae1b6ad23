/*
 * Brackets the run between two resets, and copies the record and its JSON text out before the
 * second reset.
 */
#include "function_lockstep.h"

namespace test_support {

FunctionLockstep run_under_function_lockstep(const std::function<void()> &run)
{
    ls_reset();
    ls_func_set_window(0, ~0ull);
    run();
    FunctionLockstep out{*ls_func_divergence(), {}};
    char json[4096];
    const int32_t n = ls_get_func_json(json, sizeof json);
    // A length of 0 or less leaves the text empty.
    out.json.assign(json, n > 0 ? static_cast<size_t>(n) : 0);
    ls_reset();
    return out;
}

} // namespace test_support
