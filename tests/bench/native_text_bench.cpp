// Laying out a 4,000-character French message in native glyph codes against
// decoding its UTF-8 alone, in the same iteration: the layout's glyph
// lookups and word measuring must cost little beside the decode. Each
// iteration checks that the message decodes to its 4,000 code points and
// that its glyphs, bits and spaces taken off, are the map's glyphs of its
// letters, ending with the end bits. The speed goal (encode within 3 times
// decode) is a counter.
#include "bench_runner.h"

#include "content/native_text.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using VelmorantV4::NativeGlyphMap;
using VelmorantV4::NativeTextLayout;

constexpr size_t kCharacters = 4000;
constexpr int kRuns = 20; // of each, per iteration, so that a sample is long enough to time
constexpr uint16_t kSpace = 0x3FF, kCodeMask = 0x3FF;
const NativeTextLayout kLayout{32, 3, kSpace, 0x8000, 0x4000, 0x2000, 0x1000, 0x0400};

// Printable ASCII, the Latin-1 letters and the French ligatures.
NativeGlyphMap french_map()
{
    NativeGlyphMap map;
    uint16_t glyph = 0;
    for (uint32_t c = 0x21; c < 0x7F; ++c)
        map[c] = glyph++;
    for (uint32_t c = 0xC0; c <= 0xFF; ++c)
        map[c] = glyph++;
    map[0x152] = glyph++;
    map[0x153] = glyph++;
    return map;
}

// Sentences with accents and ligatures, a line feed after each and a form
// feed after every third, filled up to exactly kCharacters code points.
std::string french_message()
{
    const char *const sentences[] = {
        "Le ch\xC3\xA2teau \xC3\xA9tait sombre et froid.",
        "Au c\xC5\x93ur de la for\xC3\xAAt, un \xC3\xA9l\xC3\xA8ve attendait son ma\xC3\xAEtre.",
        "\xC3\x80 l'aube, tout le monde \xC3\xA9tait d\xC3\xA9j\xC3\xA0 parti vers la c\xC3\xB4te.",
    };
    std::vector<uint32_t> code_points;
    std::string text;
    for (int n = 0;; ++n) {
        std::string next = text + sentences[n % 3] + (n % 3 == 2 ? "\f" : "\n");
        VelmorantV4::native_text_utf8(next, code_points, nullptr);
        if (code_points.size() >= kCharacters)
            break;
        text = next;
    }
    // The rest in words of one or two letters.
    VelmorantV4::native_text_utf8(text, code_points, nullptr);
    size_t missing = kCharacters - code_points.size();
    if (missing) {
        text += missing % 2 ? "a" : "aa";
        for (missing -= missing % 2 ? 1 : 2; missing; missing -= 2)
            text += " a";
    }
    return text;
}

// The glyphs with their bits and the written spaces taken off.
std::vector<uint16_t> letters_of(const std::vector<uint16_t> &glyphs)
{
    std::vector<uint16_t> letters;
    for (const uint16_t g : glyphs)
        if ((g & kCodeMask) != kSpace)
            letters.push_back(g & kCodeMask);
    return letters;
}

std::vector<uint16_t> map_letters(const std::vector<uint32_t> &code_points, const NativeGlyphMap &map)
{
    std::vector<uint16_t> letters;
    for (const uint32_t c : code_points)
        if (c != 0x20 && c != 0x0A && c != 0x0C)
            letters.push_back(map.at(c));
    return letters;
}

void NativeTextEncodeAgainstDecode(benchmark::State &state)
{
    const NativeGlyphMap map = french_map();
    const std::string message = french_message();
    std::vector<uint32_t> code_points;
    std::vector<uint16_t> glyphs;
    VelmorantV4::native_text_utf8(message, code_points, nullptr);
    const std::vector<uint16_t> expected_letters = map_letters(code_points, map);
    bench::RatioSamples ratios;
    for (auto _ : state) {
        bool decoded = true, encoded = true;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRuns; ++i)
            decoded &= VelmorantV4::native_text_utf8(message, code_points, nullptr);
        const auto middle = std::chrono::steady_clock::now();
        for (int i = 0; i < kRuns; ++i)
            encoded &= VelmorantV4::native_text_encode(message, map, kLayout, glyphs, nullptr);
        const auto end = std::chrono::steady_clock::now();
        if (!decoded || code_points.size() != bench::expected(kCharacters)) {
            state.SkipWithError("the message did not decode to its 4,000 code points");
            break;
        }
        if (!bench::succeeded(encoded) || letters_of(glyphs) != expected_letters ||
            (glyphs.back() & 0x6000) != 0x6000) {
            state.SkipWithError("the message's glyphs are not its letters' ending with the end bits");
            break;
        }
        const std::chrono::duration<double> decode = middle - start, encode = end - middle;
        ratios.add(encode.count(), decode.count());
        state.SetIterationTime(encode.count() / kRuns);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kCharacters));
    ratios.report(state, "encode/decode");
    state.SetLabel("goal: encode/decode under 3");
}

} // namespace

BENCHMARK(NativeTextEncodeAgainstDecode)->UseManualTime()->Iterations(bench::sized(200, 1));
