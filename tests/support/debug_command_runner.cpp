#include "debug_command_runner.h"

#include "debug/debug_commands.h"
#include "debug/debug_reply.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace test_debug {

std::string run_with_reply(const std::function<void()> &body)
{
    DebugReply reply;
    debug_reply_init(&reply, 65536);
    debug_reply_target(&reply);
    body();
    debug_reply_target(nullptr);
    std::string text(reply.data, reply.len);
    debug_reply_free(&reply);
    return text;
}

std::string run_command(const std::string &line)
{
    return run_with_reply([&] { debug_commands_run(line.c_str()); });
}

nlohmann::json json(const std::string &reply)
{
    return nlohmann::json::parse(reply);
}

nlohmann::json ask_json(const std::string &line)
{
    return json(run_command(line));
}

std::string hex8(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

void expect_replies(const std::vector<CommandCase> &cases)
{
    for (const CommandCase &c : cases)
        EXPECT_EQ(run_command(c.line), std::string(c.reply) + "\n") << c.line;
}

} // namespace test_debug
