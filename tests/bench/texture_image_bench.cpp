// Replacement texture images and texture dumps: decoding a 1024 x 1024 PNG
// through the texture decoder against the image library's decode alone
// (goal: under 1.1), and writing a 256 x 256 dump against writing the same
// PNG bytes with fwrite (goal: under 3). Each iteration times both and
// checks the pixels or the file.
#include "bench_runner.h"

#include "content/duck_texture_dump.h"
#include "content/texture_image.h"
#include "core/base/png_writer.h"

#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Smooth gradients with some noise, as texture art compresses.
std::vector<uint8_t> art(uint32_t w, uint32_t h)
{
    // Four bytes a pixel, rows packed without padding; the size_t casts keep the products out of
    // 32-bit arithmetic.
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    // A fixed seed gives the same picture, and so the same PNG, on every run.
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            uint8_t *p = &rgba[(size_t(y) * w + x) * 4];
            // The top three bits of noise add 0 to 7, to red alone. The cast wraps: at x = 1020
            // with noise 3, 255 + 3 is stored as 2.
            p[0] = uint8_t(x / 4 + (noise >> 29));
            p[1] = uint8_t(y / 4);
            p[2] = uint8_t((x + y) / 8);
            // Alpha stays near opaque: x ^ y is at most 1023 for a side of 1024, so it runs from
            // 240 to 255.
            p[3] = uint8_t(255 - (x ^ y) / 64);
        }
    return rgba;
}

// Output callback for stb_image_write: context is the caller's vector, and each piece goes on its
// end, so the PNG is whole however many calls deliver it.
void append(void *context, void *data, int size)
{
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    out->insert(out->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
}

// Decodes one PNG, made before the loop, with both decoders back to back; only the texture
// decoder's time becomes the iteration's.
void TextureImageDecodeAgainstLibraryDecode(benchmark::State &state)
{
    const uint32_t side = bench::quick() ? 64 : 1024;
    const std::vector<uint8_t> rgba = art(side, side);
    std::vector<uint8_t> png;
    stbi_write_png_to_func(append, &png, int(side), int(side), 4, rgba.data(), int(side) * 4);
    bench::RatioSamples ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        DecodedTextureImage image;
        std::string message;
        const bool decoded = texture_image_decode(png.data(), png.size(), 64ull << 20, image, message);
        const auto middle = Clock::now();
        int w = 0, h = 0, n = 0;
        // Asking for 4 channels makes the library return RGBA whatever the file holds, so the two
        // results compare byte for byte.
        stbi_uc *library = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 4);
        const auto end = Clock::now();
        // The order matters: the null and size tests come first because std::equal reads as many
        // bytes from library as image.rgba holds.
        const bool same = library && image.rgba.size() == rgba.size() &&
                          std::equal(image.rgba.begin(), image.rgba.end(), library) && image.rgba == rgba;
        stbi_image_free(library);
        if (!bench::succeeded(decoded && same)) {
            state.SkipWithError("the texture decoder's pixels differ from the image's");
            break;
        }
        const std::chrono::duration<double> ours = middle - start, theirs = end - middle;
        ratios.add(ours.count(), theirs.count());
        state.SetIterationTime(ours.count());
    }
    // Counts decoded pixels, 4 MiB an iteration at full size, not the compressed PNG.
    state.SetBytesProcessed(state.iterations() * int64_t(rgba.size()));
    ratios.report(state, "decode/stbi");
    state.SetLabel("goal: decode/stbi under 1.1");
}

void TextureDumpWriteAgainstFwrite(benchmark::State &state)
{
    const uint32_t side = bench::quick() ? 16 : 256;
    auto image = std::make_shared<DuckImage>();
    image->rgba = art(side, side);
    image->width = image->height = side;
    std::vector<uint8_t> png;
    {
        // The stream sets buffer and size for good only once closed, so fclose comes before the
        // copy; the buffer is then the caller's to free.
        char *buffer = nullptr;
        size_t size = 0;
        FILE *f = open_memstream(&buffer, &size);
        png_write_channels(f, image->rgba.data(), side, side, 4);
        std::fclose(f);
        png.assign(buffer, buffer + size);
        std::free(buffer);
    }
    // mkdtemp overwrites the XXXXXX in place, so dir afterwards names the real folder.
    std::string dir = (fs::temp_directory_path() / "velmorant-dump-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    bench::RatioSamples ratios;
    int64_t n = 0;
    for (auto _ : state) {
        const fs::path dumped = fs::path(dir) / ("dump-" + std::to_string(n) + ".png");
        // The increment sits in the second name, so both files of an iteration share a number and
        // no iteration overwrites an earlier file.
        const fs::path plain = fs::path(dir) / ("plain-" + std::to_string(n++) + ".png");
        const auto start = Clock::now();
        const std::string why = duck_dump_write({dumped.string(), image});
        const auto middle = Clock::now();
        FILE *f = std::fopen(plain.c_str(), "wb");
        const bool written = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
        // Closed inside the timed span, since fclose may still flush buffered bytes and report
        // their failure; it runs even after a short write.
        const bool closed = f && std::fclose(f) == 0;
        const auto end = Clock::now();
        std::error_code ec;
        // With ec, a missing dump gives file_size's error value instead of an exception, which
        // cannot equal the PNG's size.
        if (!bench::succeeded(why.empty() && written && closed && fs::file_size(dumped, ec) == png.size())) {
            state.SkipWithError("the dump is not the PNG of its image");
            break;
        }
        const std::chrono::duration<double> ours = middle - start, theirs = end - middle;
        ratios.add(ours.count(), theirs.count());
        state.SetIterationTime(ours.count());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(png.size()));
    ratios.report(state, "dump/fwrite");
    state.SetLabel("goal: dump/fwrite under 3");
    // A break out of the loop also arrives here, so the folder goes after a failure too.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace

BENCHMARK(TextureImageDecodeAgainstLibraryDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::sized(30, 1));
// Every iteration leaves two files until the end, so the fixed count also bounds the folder: 200
// iterations make 400 files.
BENCHMARK(TextureDumpWriteAgainstFwrite)->UseManualTime()->Iterations(bench::sized(200, 1));
