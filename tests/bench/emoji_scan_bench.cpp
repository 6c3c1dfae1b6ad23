// The emoji scanner over 64 KiB of mixed chat text (plain words, accented
// letters, single emoji, skin tones, flags, keycaps, joined families and a
// text-default heart with and without its selector), against a plain UTF-8
// decode of the same text in the same run. Each iteration scans the whole
// text and decodes it once, checks that the scan found exactly the
// sequences the text was built from and the decode every code point (an
// error otherwise), and labels the run when the scan takes more than three
// times the decode (the goal; counter ratio_median).
#include "bench_runner.h"
#include "emoji_sprites.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr size_t kTextBytes = 64 * 1024;
constexpr double kMostRatio = 3.0;

// A piece of chat: its bytes, the emoji sequences and the code points in it.
struct Piece {
    const char *bytes;
    long sequences, code_points;
};
constexpr Piece kPieces[] = {
    {"anyone up for a match tonight? ", 0, 31},
    {"\xF0\x9F\x98\x80 ", 1, 2},                                                 // U+1F600
    {"caf\xC3\xA9 at eight ", 0, 14},                                            // an accented letter
    {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD nice ", 1, 8},                            // thumbs up, skin tone
    {"gg \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 ", 1, 6},                              // a flag
    {"#\xEF\xB8\x8F\xE2\x83\xA3 room ", 1, 9},                                   // a keycap
    {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 ", 1, 6}, // a family
    {"\xE2\x9D\xA4 plain heart, \xE2\x9D\xA4\xEF\xB8\x8F red heart\n", 1, 28},
};

struct Chat {
    std::string text;
    long sequences = 0, code_points = 0;
};

Chat build_chat()
{
    Chat chat;
    for (size_t i = 0; chat.text.size() < kTextBytes; ++i) {
        const Piece &p = kPieces[i % std::size(kPieces)];
        chat.text += p.bytes;
        chat.sequences += p.sequences;
        chat.code_points += p.code_points;
    }
    return chat;
}

long scan_all(const std::string &text)
{
    long found = 0;
    int pos = 0, start = 0, length = 0;
    while (kestal_emoji_scan(text.data(), static_cast<int>(text.size()), pos, &start, &length)) {
        ++found;
        pos = start + length;
    }
    return found;
}

long decode_all(const std::string &text)
{
    long count = 0;
    const int n = static_cast<int>(text.size());
    for (int at = 0; at < n; ++count) {
        uint32_t cp = 0;
        at += utf8_decode(text.data() + at, n - at, &cp);
        benchmark::DoNotOptimize(cp);
    }
    return count;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_EmojiScanOverChat(benchmark::State &state)
{
    const Chat chat = build_chat();
    const long want_sequences = bench::expected(chat.sequences), want_code_points = chat.code_points;
    bench::RatioSamples ratios;
    bool right = true;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const long sequences = scan_all(chat.text);
        const double scan = seconds_since(start);
        start = std::chrono::steady_clock::now();
        const long code_points = decode_all(chat.text);
        ratios.add(scan, seconds_since(start));
        right = right && sequences == want_sequences && code_points == want_code_points;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chat.text.size()));
    ratios.report(state, "ratio");
    if (!right) {
        state.SkipWithError("the scan did not find every sequence, or the decode every code point");
        return;
    }
    const double median = state.counters["ratio_median"];
    if (median > kMostRatio) {
        char why[80];
        std::snprintf(why, sizeof why, "THE SCAN TAKES %.2fx THE DECODE (GOAL %.1fx)", median, kMostRatio);
        state.SetLabel(why);
    }
}
BENCHMARK(BM_EmojiScanOverChat)->Unit(benchmark::kMicrosecond)->MinTime(bench::quick() ? 0.01 : 1.0);

} // namespace
