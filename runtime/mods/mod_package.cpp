/*
 * Checks and converts the texts that describe a mod package: ids, versions, option values, archive
 * names, digests and hex bytes. It also finds features, options and resources inside a loaded
 * package, reads files and computes SHA-256 fingerprints. Matching is exact and strict, so one
 * spelling is accepted where several could mean the same. Nothing is kept between calls except a
 * number locale created once. Parsers answer with a bool, and their output should be used only
 * when that is true.
 */
#include "mod_package.h"
#include "core/base/hex_digit.h"

#include "devices/checksum/psx_checksum.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace VelmorantV4 {

namespace {

// Capital letters are refused, so two valid ids cannot differ in case alone.
bool id_byte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// A version number: digits only, not empty, within a signed 64-bit value.
bool version_number(std::string_view part, int64_t &out)
{
    // from_chars would accept a leading minus sign, so the digit test has to come first. "007" is
    // accepted as 7; 9223372036854775808 is one too large and fails in from_chars.
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const char *end = part.data() + part.size();
    const auto [stop, ec] = std::from_chars(part.data(), end, out);
    return ec == std::errc() && stop == end;
}

// Compares instead of narrowing a 64-bit difference to int, which could lose the sign for large
// numbers.
int sign_of(int64_t a, int64_t b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

// The text as a number in the classic locale, '.' the decimal point
// whatever the process's locale; the hexadecimal form converts too.
bool classic_double(const std::string &text, double &out)
{
#if defined(_WIN32)
    static const _locale_t classic = _create_locale(LC_NUMERIC, "C");
    char *end = nullptr;
    out = _strtod_l(text.c_str(), &end, classic);
#else
    // Created on the first call and kept for the life of the process; passing it to the conversion
    // leaves the process's own locale untouched.
    static const locale_t classic = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    char *end = nullptr;
    out = strtod_l(text.c_str(), &end, classic);
#endif
    // The whole text must have been converted: "1.5x" stops before the x and is refused. An empty
    // text would pass, so valid_decimal rejects it beforehand.
    return end == text.c_str() + text.size();
}

bool valid_decimal(const ModOption &option, const std::string &value)
{
    // The word "default" is a value only for an option whose own default is that word; for others
    // it is not a number and fails.
    if (value == "default")
        return option.default_value == "default";
    // The first character must be a digit, which rules out signs, leading spaces, ".5", "inf" and
    // "nan" before the conversion, which would accept them.
    if (value.empty() || value.size() > 32 || value[0] < '0' || value[0] > '9')
        return false;
    double number = 0;
    return classic_double(value, number) && std::isfinite(number) && number >= static_cast<double>(option.min) &&
           number <= static_cast<double>(option.max);
}

bool valid_integer(const ModOption &option, const std::string &value)
{
    int64_t n = 0;
    // The step test also protects the remainder below from a division by zero.
    if (!parse_canonical_int64(value, n) || n < option.min || n > option.max || option.step <= 0)
        return false;
    // n >= min, so the distance fits an unsigned 64-bit value exactly.
    const uint64_t distance = static_cast<uint64_t>(n) - static_cast<uint64_t>(option.min);
    // Steps count from min, not from zero. With min -10 and step 5, the value 5 is 15 away and
    // fits; 3 is 13 away and does not. A signed subtraction could overflow for a very wide range.
    return distance % static_cast<uint64_t>(option.step) == 0;
}

} // namespace

bool mod_id_valid(const std::string &id)
{
    // A dot may not open or close an id, so "." and ".." are refused as well; dots inside are
    // fine.
    if (id.empty() || id.size() > 96 || id.front() == '.' || id.back() == '.')
        return false;
    for (const char c : id)
        if (!id_byte(static_cast<unsigned char>(c)))
            return false;
    return true;
}

const char *mod_channel_name(ModChannel channel)
{
    switch (channel) {
    case ModChannel::experimental:
        return "experimental";
    case ModChannel::developer:
        return "developer";
    default:
        return "stable";
    }
}

// Compares against mod_channel_name, so both directions share one set of names. An unknown name
// leaves out unchanged.
bool mod_channel_from_name(const std::string &name, ModChannel &out)
{
    for (const ModChannel channel : {ModChannel::stable, ModChannel::experimental, ModChannel::developer})
        if (name == mod_channel_name(channel)) {
            out = channel;
            return true;
        }
    return false;
}

bool valid_web_url(const std::string &text)
{
    // rfind from position 0 tests the start only. Nothing after the scheme is examined, and an
    // upper-case scheme is refused.
    return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}

// "1.2.3-beta.1" is cut at its first dash into "1.2.3" and the prerelease "beta.1". All three
// numbers are required, so "1.2" is invalid. An early return can leave some fields filled, so
// valid must be tested before they are used.
SemanticVersion parse_semver(const std::string &text)
{
    SemanticVersion v;
    std::string_view core = text;
    const size_t dash = core.find('-');
    if (dash != std::string_view::npos) {
        v.prerelease = text.substr(dash + 1);
        core = core.substr(0, dash);
    }
    const size_t first = core.find('.');
    if (first == std::string_view::npos || !version_number(core.substr(0, first), v.major))
        return v;
    const size_t second = core.find('.', first + 1);
    if (second == std::string_view::npos || !version_number(core.substr(first + 1, second - first - 1), v.minor))
        return v;
    const size_t third = core.find('.', second + 1);
    const size_t patch_end = third == std::string_view::npos ? core.size() : third;
    if (!version_number(core.substr(second + 1, patch_end - second - 1), v.patch))
        return v;
    // A '.' after the patch is consumed; anything after it is not.
    const size_t scanned = third == std::string_view::npos ? core.size() : third + 1;
    v.valid = scanned == core.size();
    return v;
}

int compare_semver(const std::string &a, const std::string &b)
{
    const SemanticVersion x = parse_semver(a), y = parse_semver(b);
    // If either text is not a version, both are compared as plain text, so the function still
    // gives an order.
    if (!x.valid || !y.valid) {
        const int order = a.compare(b);
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    if (const int order = sign_of(x.major, y.major))
        return order;
    if (const int order = sign_of(x.minor, y.minor))
        return order;
    if (const int order = sign_of(x.patch, y.patch))
        return order;
    // With equal numbers a release ranks above its prereleases: "1.2.0" comes after "1.2.0-beta".
    // Two prereleases are compared as plain text.
    if (x.prerelease.empty() != y.prerelease.empty())
        return x.prerelease.empty() ? 1 : -1;
    const int order = x.prerelease.compare(y.prerelease);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

const ModFeature *find_feature(const ModPackage &package, const std::string &feature)
{
    for (const ModFeature &f : package.features)
        if (f.id == feature)
            return &f;
    return nullptr;
}

// Both ids must match, because two features may each have an option of the same name. The pointer
// leads into the package and lasts no longer than its options vector.
const ModOption *find_option(const ModPackage &package, const std::string &feature, const std::string &option)
{
    for (const ModOption &o : package.options)
        if (o.feature == feature && o.id == option)
            return &o;
    return nullptr;
}

bool valid_option_value(const ModOption &option, const std::string &value)
{
    switch (option.type) {
    case ModOptionType::boolean:
        return value == "true" || value == "false";
    case ModOptionType::choice:
        for (const ModChoice &choice : option.choices)
            if (choice.value == value)
                return true;
        return false;
    case ModOptionType::integer:
        return valid_integer(option, value);
    case ModOptionType::decimal:
        return valid_decimal(option, value);
    }
    // Reached only for a type outside the listed ones, which accepts no value.
    return false;
}

namespace {

std::filesystem::path normal_relative(const std::string &text)
{
    // Backslashes become slashes first, so a name splits into the same parts on every platform.
    // The name check and the path builder both use this function, so the path that is built is the
    // one that was checked.
    std::string generic = text;
    for (char &c : generic)
        if (c == '\\')
            c = '/';
    return std::filesystem::path(generic).lexically_normal();
}

} // namespace

bool safe_archive_name(const std::string &text)
{
    if (text.empty() || text.size() > 512 || text[0] == '/' || text[0] == '\\')
        return false;
    const unsigned char first = static_cast<unsigned char>(text[0]);
    // Setting bit 0x20 folds an ASCII capital to lower case, so "C:" and "c:" are both refused as
    // drive prefixes, on every platform.
    if (text.size() > 1 && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z') && text[1] == ':')
        return false;
    // Lexical normalisation drops "." and folds "x/.."; what is left must
    // be plain names. A trailing separator leaves an empty last name.
    for (const std::filesystem::path &part : normal_relative(text)) {
        const std::string name = part.generic_string();
        if (name.empty() || name == "." || name == "..")
            return false;
    }
    return true;
}

// The name must have passed safe_archive_name: joining an absolute path would replace the
// directory, and a leading ".." would step out of it.
std::filesystem::path mod_package_path(const std::filesystem::path &directory, const std::string &name)
{
    return directory / normal_relative(name);
}

bool parse_canonical_int64(const std::string &text, int64_t &out)
{
    int64_t value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc())
        return false;
    out = value;
    // Writing the number back and comparing refuses other spellings such as "007" or "-0". out has
    // already been set by then, so it counts only when the result is true.
    return stop == end && std::to_string(value) == text;
}

std::string fingerprint_text(const std::string &text)
{
    return fingerprint_bytes(text.data(), text.size());
}

std::string fingerprint_bytes(const void *data, size_t size)
{
    uint8_t digest[32];
    // Room for 64 hex digits and the terminating zero, which the returned string leaves out.
    char hex[65];
    psx_sha256_compute(data, size, digest);
    psx_sha256_hex(digest, hex);
    return std::string(hex, 64);
}

bool read_file(const std::filesystem::path &path, std::vector<uint8_t> &out, std::string *error)
{
    const auto fail = [&](std::string message) {
        if (error)
            *error = std::move(message);
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("cannot open " + path.string());
    in.seekg(0, std::ios::end);
    // A failed size query reads as the largest size and is refused as one.
    const uint64_t size = static_cast<uint64_t>(static_cast<std::streamoff>(in.tellg()));
    // The limit is tested before the buffer is sized, so an oversized file costs no memory.
    if (size > kModReadFileLimit)
        return fail("archive is too large");
    out.resize(size);
    in.seekg(0, std::ios::beg);
    // An empty file succeeds with an empty buffer. After a failed read out keeps its full size, so
    // its content counts only on true.
    if (size && !in.read(reinterpret_cast<char *>(out.data()), static_cast<std::streamsize>(size)))
        return fail("cannot read " + path.string());
    return true;
}

bool mod_sha256_text_valid(const std::string &text)
{
    // Upper-case digits are refused, so a digest has just one valid spelling and can be compared
    // as text.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

const ModResource *find_resource(const ModPackage &package, const std::string &feature, const std::string &resource)
{
    for (const ModResource &r : package.resources)
        if (r.feature == feature && r.id == resource)
            return &r;
    return nullptr;
}

namespace {

// One table serves the parser and both queries below, so a new encoding needs a single row. width
// is in bytes and max is the largest value that fits; the last row takes 8 bytes because a lui and
// ori pair is two 4-byte MIPS instructions carrying one 32-bit value.
const struct {
    const char *name;
    ModValueEncoding encoding;
    unsigned width;
    uint64_t max;
} kEncodings[] = {
    {"u8", ModValueEncoding::u8, 1, 0xFFu},
    {"u16le", ModValueEncoding::u16le, 2, 0xFFFFu},
    {"u32le", ModValueEncoding::u32le, 4, 0xFFFFFFFFu},
    {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32, 8, 0xFFFFFFFFu},
};

const struct {
    const char *name;
    ModIntegerPredicateOp op;
} kPredicateOps[] = {
    {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne}, {"lt", ModIntegerPredicateOp::lt},
    {"le", ModIntegerPredicateOp::le}, {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge},
};

} // namespace

bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> &out)
{
    // Separators are removed before the digits are paired, so they may stand anywhere: "1 23_4"
    // gives 0x12 and 0x34.
    std::string digits;
    for (const char c : text)
        if (c != '_' && c != ' ' && (c < '\t' || c > '\r')) // \t \n \v \f \r
            digits += c;
    // An odd digit count leaves out untouched, while a bad digit further on leaves it partly
    // filled. A text without digits succeeds with no bytes.
    if (digits.size() % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int high = psx_hex_digit(digits[i]), low = psx_hex_digit(digits[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

bool parse_value_encoding(const std::string &text, ModValueEncoding &out)
{
    for (const auto &e : kEncodings)
        if (text == e.name) {
            out = e.encoding;
            return true;
        }
    return false;
}

bool parse_integer_predicate_op(const std::string &text, ModIntegerPredicateOp &out)
{
    for (const auto &p : kPredicateOps)
        if (text == p.name) {
            out = p.op;
            return true;
        }
    return false;
}

unsigned mod_value_encoding_width(ModValueEncoding encoding)
{
    for (const auto &e : kEncodings)
        if (e.encoding == encoding)
            return e.width;
    // A width of 0 means the encoding is not in the table; no listed one is that narrow.
    return 0;
}

uint64_t mod_value_encoding_max(ModValueEncoding encoding)
{
    for (const auto &e : kEncodings)
        if (e.encoding == encoding)
            return e.max;
    return 0;
}

} // namespace VelmorantV4
