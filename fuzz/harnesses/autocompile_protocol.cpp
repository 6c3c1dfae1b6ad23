// The background compiler's output as its watch thread reads it: the child's
// bytes fed in pieces to autocompile_take_output (the first input byte sets
// the piece size), the output's end, and the result line looked up as the
// finished run does. A result line taken holds the counts it writes.
#include "fuzz_support.h"

#include "overlay/autocompile/autocompile_internal.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The decimal number after word in the line, as written (saturated).
unsigned long long written_after(const std::string &line, const char *word)
{
    const size_t at = line.find(word);
    return at == std::string::npos ? ~0ull : std::strtoull(line.c_str() + at + std::strlen(word), nullptr, 10);
}

// Every line of the text that the result reader takes holds the counts it
// gives.
void check_result_lines(const std::string &text)
{
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        ShardResult r{};
        if (shard_result_line(line.data(), line.size(), &r)) {
            FUZZ_CHECK(r.ok == written_after(line, " ok="));
            FUZZ_CHECK(r.failed == written_after(line, " failed="));
            FUZZ_CHECK(r.skipped == written_after(line, " skipped="));
        }
        at = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz::Quiet quiet;
    autocompile_reset();
    const size_t piece = 1 + data[0];
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;
    check_result_lines(std::string(bytes, length));
    {
        std::lock_guard<std::mutex> lock(g_autocompile.lock);
        for (size_t at = 0; at < length; at += piece)
            autocompile_take_output(bytes + at, length - at < piece ? length - at : piece);
        autocompile_end_output();
        (void)parse_shard_result();
        FUZZ_CHECK(g_autocompile.out_len <= sizeof g_autocompile.out);
    }
    autocompile_reset();
    return 0;
}
