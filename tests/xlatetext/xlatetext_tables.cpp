/*
 * Builds, from the constants in xlatetext.h, both the TOML table the program loads and the bytes
 * and pixels the tests expect afterwards. table_file() takes its label, message and glyph sources
 * from the same functions the tests compare with, so the two cannot drift apart. Addresses are
 * looked up in the ELF by symbol, so they follow a rebuilt program.
 */
#include "xlatetext_tables.h"

#include "guest_files.h"
#include "scratch_files.h"

#include <cstdio>

namespace xlatetext {

namespace {

std::string hex_of(const Bytes &bytes)
{
    std::string out;
    char pair[3];
    for (uint8_t b : bytes) {
        // The padding keeps two digits per byte: 5 becomes "05", not "5", which would shift the
        // digits after it.
        std::snprintf(pair, sizeof pair, "%02x", b);
        out += pair;
    }
    return out;
}

// 16-bit codes low byte first.
Bytes low_first(std::initializer_list<uint16_t> codes)
{
    Bytes out;
    for (uint16_t c : codes) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

std::string pixels_hex(const std::vector<uint16_t> &pixels)
{
    Bytes bytes;
    for (uint16_t p : pixels) {
        bytes.push_back(static_cast<uint8_t>(p));
        bytes.push_back(static_cast<uint8_t>(p >> 8));
    }
    return hex_of(bytes);
}

std::string address_of(const std::string &elf_path, const char *symbol)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", test_support::elf_symbol(test_support::read_file(elf_path), symbol));
    return text;
}

} // namespace

Bytes hello_bytes()
{
    // High byte first, unlike low_first(): the code 0x8267 is 82 67 here but 67 82 in
    // message_translated().
    return {0x82, 0x67, 0x82, 0x85, 0x82, 0x8C, 0x82, 0x8C, 0x82, 0x8F, 0x00};
}

Bytes label_bytes()
{
    return low_first(XLATE_LABEL_CODES);
}

Bytes label_translated()
{
    return low_first({0x826E, 0x826A, 0x8140, 0x8140}); // "OK" and two full-width spaces
}

Bytes message_bytes()
{
    return low_first(XLATE_MESSAGE_CODES);
}

Bytes message_translated()
{
    return low_first({0x8267, 0x8289, 0x8140, 0xFFFF}); // "Hi", a space, then the end
}

std::vector<uint16_t> glyph_pixels()
{
    return XLATE_GLYPH_PIXELS;
}

std::vector<uint16_t> patch_pixels()
{
    // Row by row, one value per pixel; the count must equal XLATE_GLYPH_W x XLATE_GLYPH_H, since
    // the test compares the whole rectangle.
    return {0x001F, 0x03E0, 0x7C00, 0x001F, 0x03E0, 0x7C00, 0x001F, 0x03E0};
}

std::string table_file(const std::string &elf_path)
{
    const Bytes message = message_bytes();
    // The -1 leaves out the string's terminating zero.
    const std::string greeting = hex_of(Bytes(XLATE_GREETING, XLATE_GREETING + sizeof XLATE_GREETING - 1));
    // The message's last code, two bytes, is cut from src_hex, and the terminator is given apart
    // as term. Addresses are written unquoted, which makes them TOML hexadecimal integers.
    return "[[entry]]\nsrc_hex = \"" + greeting + "\"\nen = \"Hello\"\n\n"
           "[[entry]]\nsrc_hex = \"" + hex_of(Bytes(message.begin(), message.end() - 2)) +
           "\"\nen = \"Hi\"\nterm = \"ffff\"\nram_addr = " + address_of(elf_path, "xlate_message") + "\n\n"
           "[[glyph_label]]\naddr = " + address_of(elf_path, "xlate_label") + "\nsrc_hex = \"" +
           hex_of(label_bytes()) + "\"\nen = \"OK\"\n\n"
           "[[vram_patch]]\nx = " + std::to_string(XLATE_GLYPH_X) + "\ny = " + std::to_string(XLATE_GLYPH_Y) +
           "\nw = " + std::to_string(XLATE_GLYPH_W) + "\nh = " + std::to_string(XLATE_GLYPH_H) + "\nsrc_hex = \"" +
           pixels_hex(glyph_pixels()) + "\"\nen_hex = \"" + pixels_hex(patch_pixels()) + "\"\n";
}

void write_tables(const std::filesystem::path &root, const std::string &elf_path)
{
    std::filesystem::create_directories(root / "translations");
    test_files::write_text(root / "translations" / "xlatetext.toml", table_file(elf_path));
}

} // namespace xlatetext
