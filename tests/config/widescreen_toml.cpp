/*
 * Assembles game.toml fragments as plain strings; nothing here parses or validates them, so a test
 * can build malformed entries as easily as good ones. Instruction words pass through hex_word for
 * one quoted form, while other values are pasted in as raw TOML text. The narrower builders fill
 * in a wider one: keep calls entry, and tri calls sxy.
 */
#include "widescreen_toml.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace widescreen_toml {

// 0x28410200 is itype(0x0A, 2, 1, 512), that is SLTI $1, $2, 512.
const char *const kConeSite = "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x80020000\"\n"
                              "expected = \"0x28410200\"\n";

std::string hex_word(uint32_t w)
{
    return fmt::format("\"0x{:08X}\"", w);
}

std::string entry(const std::string &table, const std::string &address, uint32_t expected, const std::string &more)
{
    // more follows the last line directly, so it must end in its own newline if another entry is
    // appended.
    return fmt::format("[[widescreen.{}]]\naddress = \"{}\"\nexpected = {}\n{}", table, address, hex_word(expected),
                       more);
}

std::string keep(const std::string &address, uint32_t expected, const std::string &result)
{
    return entry("cull.keep", address, expected, "result = " + result + "\n");
}

std::string sxy(const std::string &kind, const std::vector<int> &regs, const std::vector<uint32_t> &addresses,
                const std::vector<uint32_t> &words, uint32_t consumer, uint32_t consumer_word)
{
    // The two lists are joined separately and their lengths are not compared, so a test may pass
    // uneven ones.
    std::string a, w;
    for (uint32_t x : addresses)
        a += fmt::format("{}\"0x{:08X}\"", a.empty() ? "" : ", ", x);
    for (uint32_t x : words)
        w += (w.empty() ? "" : ", ") + hex_word(x);
    return fmt::format("[[widescreen.cull.sxy]]\nkind = \"{}\"\nvertex_regs = [{}]\nfold_addresses = [{}]\n"
                       "fold_expected = [{}]\nconsumer_address = \"0x{:08X}\"\nconsumer_expected = {}\n",
                       kind, fmt::join(regs, ", "), a, w, consumer, hex_word(consumer_word));
}

std::string tri(uint32_t base, std::vector<uint32_t> words, uint32_t consumer_word, uint32_t consumer_offset)
{
    // With base 0x80010000 the folds sit at 0x80010000, 0x80010004 and 0x80010008, and the default
    // consumer at 0x8001000C.
    return sxy("tri", {4, 5, 6}, {base, base + 4, base + 8}, words, base + consumer_offset, consumer_word);
}

std::string cone(const std::map<std::string, std::string> &changes, const std::string &sites)
{
    std::map<std::string, std::string> keys = {
        {"forward_addr", "\"0x800F0000\""},
        {"object_type_offset", "8"},
        {"object_reg", "4"},
        {"x_reg", "5"},
        {"z_reg", "6"},
        {"y_reg", "7"},
        {"queue_count_addrs", "[\"0x800F1000\", \"0x800F1002\", \"0x800F1004\"]"},
        {"queue_capacities", "[16, 16, 16]"},
        {"queue_type_masks", "[\"0x1\", \"0x2\", \"0x4\"]"},
    };
    // Values are raw TOML, so a string must bring its own quotes. A key outside the defaults is
    // added.
    for (const auto &[key, value] : changes)
        keys[key] = value;
    std::string text = "[widescreen.cull.aspect_cone]\n";
    for (const auto &[key, value] : keys)
        if (!value.empty())
            text += key + " = " + value + "\n";
    // Sites must come last: in TOML, a key written after a [[...sites]] header would belong to
    // that site.
    return text + sites;
}

std::string cone_site(uint32_t address, uint32_t expected, const std::string &more)
{
    return fmt::format("[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x{:08X}\"\nexpected = {}\n{}", address,
                       hex_word(expected), more);
}

} // namespace widescreen_toml
