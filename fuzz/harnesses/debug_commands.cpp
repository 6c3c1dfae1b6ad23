// The debug server's commands as its poll runs a request line:
// debug_commands_run, with the reply target set as the server sets it, on a
// console at power-on. An input is up to 16 request lines, run in turn.
// Every reply must parse as JSON, which also makes it well-formed UTF-8,
// whatever the request held; the sanitizers catch the arithmetic on the
// numbers a request holds.
#include "fuzz_support.h"

#include "core/exec/exec_state.h"
#include "debug/debug_commands.h"
#include "debug/debug_reply.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Commands that end or outlive the run, not the reading of a request: quit
// ends the process, autocompile_run starts a compiler, and the savestate
// and disc commands reach for files and threads a fuzz run has not got.
const char *const kLeftOut[] = {"quit", "autocompile_run", "savestate", "disc_select", "cd_reinsert"};

bool left_out(const std::string &line)
{
    for (const char *name : kLeftOut)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

void check_reply(const std::string &line)
{
    DebugReply reply;
    FUZZ_CHECK(debug_reply_init(&reply, 65536));
    debug_reply_target(&reply);
    debug_commands_run(line.c_str());
    debug_reply_target(nullptr);
    const std::string text(reply.data, reply.len);
    debug_reply_free(&reply);
    if (text.empty())
        return;
    FUZZ_CHECK(nlohmann::json::accept(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool in_scratch = [] { return ::chdir(fuzz::scratch().c_str()) == 0; }();
    FUZZ_CHECK(in_scratch);
    fuzz::console_power_on();
    static CPUState cpu_state;
    std::memset(&cpu_state, 0, sizeof cpu_state);
    debug_cpu_ptr = &cpu_state;
    fuzz::Quiet quiet;
    const std::string input = fuzz::text_of(data, size);
    size_t at = 0;
    for (int lines = 0; lines < 16 && at <= input.size(); ++lines) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(at, end - at);
        // The server cuts a line at its first NUL, as the C text it is.
        const std::string text = line.substr(0, line.find('\0'));
        if (!left_out(text))
            check_reply(text);
        at = end + 1;
    }
    debug_cpu_ptr = nullptr;
    return 0;
}
