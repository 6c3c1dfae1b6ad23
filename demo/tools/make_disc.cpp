// velmorant_make_disc: a bootable data disc around one PS-X EXE.
//
//   velmorant_make_disc [--name NAME] [--volume ID] [--file NAME=PATH]... PROGRAM.EXE OUTPUT
//
// Writes OUTPUT.iso (ISO 9660, 2,048-byte sectors), OUTPUT.bin (the same
// sectors as raw Mode 2 Form 1 sectors, 2,352 bytes each) and OUTPUT.cue,
// whose one data track is OUTPUT.bin. The root directory holds SYSTEM.CNF,
// which boots cdrom:\NAME.EXE;1, and the program as NAME.EXE.
//
// NAME (1 to 8 of A-Z, 0-9 and _; lower case is raised) defaults to the
// program file's name without its extension. It may carry its own extension
// of 1 to 3 such characters, as retail discs name the program after their
// serial (SLUS_000.01); the program file is then NAME itself. ID (1 to 32
// such characters or blanks) defaults to NAME without its extension. Dates come from SOURCE_DATE_EPOCH when it is
// set, else from the program file's modification time.
//
// Sectors: 0-15 system area (zeros), 16 primary volume descriptor, 17 set
// terminator, 18 and 19 the path table (little- and big-endian), 20 the root
// directory, 21 SYSTEM.CNF, the program from 22, then 150 zero sectors, as a
// mastered data track ends. Each --file adds PATH to the root directory as
// NAME (8.3 of the same characters, ";1" appended): these files are laid
// from sector 22 in the order given, each from a sector of its own, and the
// program follows them. The last sector of each descriptor set,
// directory and file is marked end of record and end of file.
//
// Exit status: 0 on success, 1 when the input or an output fails, 2 for a
// bad command line.
#include "devices/disc/cd_sector.h"
#include "platform/atomic_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSector = PS1::kSectorUserBytes;
constexpr uint32_t kPvdLba = 16;
constexpr uint32_t kTerminatorLba = 17;
constexpr uint32_t kPathTableLLba = 18;
constexpr uint32_t kPathTableMLba = 19;
constexpr uint32_t kRootLba = 20;
constexpr uint32_t kCnfLba = 21;
constexpr uint32_t kTrailingSectors = 150;

// PS-X EXE header fields.
constexpr uint32_t kExeHeaderBytes = 2048;
constexpr uint32_t kExePc = 0x10;
constexpr uint32_t kExeLoadAddress = 0x18;
constexpr uint32_t kExeImageSize = 0x1C;
constexpr uint32_t kRamBytes = 0x200000;
constexpr uint32_t kRamFirstFree = 0x10000; // below: the BIOS's own data

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ExtraFile {
    std::string name; // "NAME.EXT"
    fs::path path;
};

struct Options {
    std::string name;
    std::string volume;
    std::vector<ExtraFile> files;
    fs::path exe;
    fs::path output;
};

void usage(FILE *to)
{
    std::fprintf(to,
                 "usage: velmorant_make_disc [--name NAME] [--volume ID] [--file NAME=PATH]... PROGRAM.EXE OUTPUT\n"
                 "Writes OUTPUT.iso, OUTPUT.bin and OUTPUT.cue: a data disc that boots PROGRAM.EXE\n"
                 "as cdrom:\\NAME.EXE;1.\n"
                 "  --name NAME    file name on the disc, .EXE unless NAME has its own extension\n"
                 "                 (default: PROGRAM in capitals)\n"
                 "  --volume ID    volume identifier (default: NAME)\n"
                 "  --file NAME=PATH  PATH on the disc as NAME (8.3), before the program\n"
                 "Exit status: 0 done, 1 bad input or an output failed, 2 bad command line.\n");
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Both-byte-order fields of ISO 9660.
void put_both32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
        p[7 - i] = uint8_t(v >> (8 * i));
    }
}

void put_both16(uint8_t *p, uint16_t v)
{
    p[0] = p[3] = uint8_t(v);
    p[1] = p[2] = uint8_t(v >> 8);
}

void put_le32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void put_be32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[3 - i] = uint8_t(v >> (8 * i));
}

// A text field padded with blanks.
void put_text(uint8_t *p, size_t width, const std::string &text)
{
    std::memset(p, ' ', width);
    std::memcpy(p, text.data(), std::min(width, text.size()));
}

uint32_t sectors_for(uint64_t bytes)
{
    return uint32_t((bytes + kSector - 1) / kSector);
}

// ISO 9660 d-characters (and blanks after the first character, when
// `blanks`), raised to capitals; empty when `text` has another character or
// more than `most` of them.
std::string d_characters(const std::string &text, size_t most, bool blanks = false)
{
    if (text.empty() || text.size() > most || text[0] == ' ')
        return {};
    std::string out;
    for (unsigned char c : text) {
        const char u = char(std::toupper(c));
        if (!((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || (blanks && u == ' ')))
            return {};
        out += u;
    }
    return out;
}

Bytes read_file(const fs::path &path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        throw Failure(path.string() + ": no such file");
    std::ifstream in(path, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw Failure(path.string() + ": cannot be read");
    return data;
}

// The header's image must fit the file and main RAM above the BIOS area.
void check_exe(const fs::path &path, const Bytes &exe)
{
    const std::string where = path.string() + ": ";
    if (exe.size() < kExeHeaderBytes || std::memcmp(exe.data(), "PS-X EXE", 8) != 0)
        throw Failure(where + "not a PS-X EXE (no \"PS-X EXE\" header of 2,048 bytes)");
    const uint32_t size = le32(&exe[kExeImageSize]);
    const uint32_t load = le32(&exe[kExeLoadAddress]);
    const uint32_t pc = le32(&exe[kExePc]);
    if (size == 0 || size % kSector != 0)
        throw Failure(where + "the header's image size " + std::to_string(size) +
                      " is not a non-zero multiple of 2,048");
    if (uint64_t(kExeHeaderBytes) + size > exe.size())
        throw Failure(where + "the header's image size " + std::to_string(size) + " runs past the end of the file (" +
                      std::to_string(exe.size()) + " bytes)");
    auto in_ram = [](uint32_t address) {
        const uint32_t segment = address >> 29;
        return segment == 0 || segment == 4 || segment == 5; // KUSEG, KSEG0, KSEG1
    };
    const uint32_t physical = load & 0x1FFFFFFFu;
    if (!in_ram(load) || physical < kRamFirstFree || uint64_t(physical) + size > kRamBytes)
        throw Failure(where + "the image does not load into main RAM (address " + std::to_string(load) +
                      ", " + std::to_string(size) + " bytes)");
    const uint32_t pc_physical = pc & 0x1FFFFFFFu;
    if (!in_ram(pc) || pc_physical < physical || pc_physical >= physical + size)
        throw Failure(where + "the entry point lies outside the loaded image");
}

// Seconds since 1970 for every date on the disc.
std::time_t disc_time(const fs::path &exe)
{
    if (const char *env = std::getenv("SOURCE_DATE_EPOCH")) {
        char *end = nullptr;
        const long long v = std::strtoll(env, &end, 10);
        if (*env && end && *end == '\0' && v >= 0)
            return std::time_t(v);
        throw Failure("SOURCE_DATE_EPOCH is not a number of seconds");
    }
    struct stat st {};
    if (::stat(exe.c_str(), &st) != 0)
        throw Failure(exe.string() + ": cannot be read");
    return st.st_mtime;
}

struct FileEntry {
    std::string identifier; // "NAME.EXT;1"
    uint32_t lba = 0;
    uint32_t bytes = 0;
    bool directory = false;
};

// Directory order: file name, then extension, then version, the shorter
// padded with blanks.
bool directory_order(const FileEntry &a, const FileEntry &b)
{
    auto split = [](const std::string &id) {
        const size_t dot = id.find('.');
        const size_t semi = id.find(';');
        return std::make_pair(id.substr(0, dot), id.substr(dot + 1, semi - dot - 1));
    };
    auto padded_less = [](std::string x, std::string y) {
        const size_t n = std::max(x.size(), y.size());
        x.resize(n, ' ');
        y.resize(n, ' ');
        return x < y;
    };
    const auto [an, ae] = split(a.identifier);
    const auto [bn, be] = split(b.identifier);
    if (an != bn)
        return padded_less(an, bn);
    return padded_less(ae, be);
}

class DiscWriter {
public:
    explicit DiscWriter(std::time_t when)
    {
        // Directory records count years from 1900 in one byte.
        if (!gmtime_r(&when, &tm_) || tm_.tm_year < 70 || tm_.tm_year > 255)
            throw Failure("the disc date lies outside 1970 to 2155");
    }

    // Lays out the 2,048-byte image and marks the sectors that end a record.
    void Build(const Options &opt, const Bytes &exe, const std::string &cnf, const std::vector<Bytes> &extras)
    {
        const uint32_t cnf_sectors = sectors_for(cnf.size());
        std::vector<FileEntry> files = {{"SYSTEM.CNF;1", kCnfLba, uint32_t(cnf.size()), false}};
        std::vector<uint32_t> extra_lbas;
        uint32_t lba = kCnfLba + cnf_sectors;
        for (size_t i = 0; i < extras.size(); ++i) {
            files.push_back({opt.files[i].name + ";1", lba, uint32_t(extras[i].size()), false});
            extra_lbas.push_back(lba);
            lba += std::max<uint32_t>(1, sectors_for(extras[i].size()));
        }
        const uint32_t exe_lba = lba;
        const uint32_t used = exe_lba + sectors_for(exe.size());
        total_ = used + kTrailingSectors;
        image_.assign(size_t(total_) * kSector, 0);
        record_end_.assign(total_, false);
        files.push_back({opt.name + ";1", exe_lba, uint32_t(exe.size()), false});
        std::sort(files.begin(), files.end(), directory_order);

        WritePrimaryDescriptor(opt.volume);
        uint8_t *term = Sector(kTerminatorLba);
        term[0] = 255;
        std::memcpy(term + 1, "CD001", 5);
        term[6] = 1;
        record_end_[kTerminatorLba] = true;
        WritePathTables();
        WriteRoot(files);
        std::memcpy(Sector(kCnfLba), cnf.data(), cnf.size());
        record_end_[kCnfLba + cnf_sectors - 1] = true;
        for (size_t i = 0; i < extras.size(); ++i) {
            std::memcpy(Sector(extra_lbas[i]), extras[i].data(), extras[i].size());
            record_end_[extra_lbas[i] + std::max<uint32_t>(1, sectors_for(extras[i].size())) - 1] = true;
        }
        std::memcpy(Sector(exe_lba), exe.data(), exe.size());
        record_end_[used - 1] = true;
    }

    const Bytes &image() const { return image_; }

    Bytes RawTrack() const
    {
        Bytes raw(size_t(total_) * PS1::kSectorRawBytes);
        for (uint32_t lba = 0; lba < total_; ++lba) {
            const uint8_t submode = PS1::kCdSubmodeData |
                                    (record_end_[lba] ? PS1::kCdSubmodeEndOfRecord | PS1::kCdSubmodeEndOfFile : 0);
            PS1::cd_write_mode2_form1(&raw[size_t(lba) * PS1::kSectorRawBytes], lba,
                                      &image_[size_t(lba) * kSector], submode);
        }
        return raw;
    }

private:
    uint8_t *Sector(uint32_t lba) { return &image_[size_t(lba) * kSector]; }

    // 17-character date of a volume descriptor: digits, then the offset
    // from GMT in 15-minute steps.
    void PutLongDate(uint8_t *p) const
    {
        char text[64];
        std::snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d%02d00", tm_.tm_year + 1900, tm_.tm_mon + 1,
                      tm_.tm_mday, tm_.tm_hour, tm_.tm_min, tm_.tm_sec);
        std::memcpy(p, text, 16);
        p[16] = 0;
    }

    static void PutUnsetLongDate(uint8_t *p)
    {
        std::memset(p, '0', 16);
        p[16] = 0;
    }

    void PutShortDate(uint8_t *p) const
    {
        p[0] = uint8_t(tm_.tm_year);
        p[1] = uint8_t(tm_.tm_mon + 1);
        p[2] = uint8_t(tm_.tm_mday);
        p[3] = uint8_t(tm_.tm_hour);
        p[4] = uint8_t(tm_.tm_min);
        p[5] = uint8_t(tm_.tm_sec);
        p[6] = 0;
    }

    // A directory record; returns its length.
    size_t PutRecord(uint8_t *p, const uint8_t *id, size_t id_length, uint32_t lba, uint32_t bytes,
                     bool directory) const
    {
        const size_t length = 33 + id_length + (id_length % 2 == 0 ? 1 : 0);
        std::memset(p, 0, length);
        p[0] = uint8_t(length);
        put_both32(p + 2, lba);
        put_both32(p + 10, bytes);
        PutShortDate(p + 18);
        p[25] = directory ? 0x02 : 0x00;
        put_both16(p + 28, 1);
        p[32] = uint8_t(id_length);
        std::memcpy(p + 33, id, id_length);
        return length;
    }

    void WritePrimaryDescriptor(const std::string &volume)
    {
        uint8_t *p = Sector(kPvdLba);
        p[0] = 1;
        std::memcpy(p + 1, "CD001", 5);
        p[6] = 1;
        put_text(p + 8, 32, "PLAYSTATION");
        put_text(p + 40, 32, volume);
        put_both32(p + 80, total_);
        put_both16(p + 120, 1);     // volume set size
        put_both16(p + 124, 1);     // volume sequence number
        put_both16(p + 128, kSector);
        put_both32(p + 132, kPathTableBytes);
        put_le32(p + 140, kPathTableLLba);
        put_be32(p + 148, kPathTableMLba);
        const uint8_t root_id = 0;
        PutRecord(p + 156, &root_id, 1, kRootLba, kSector, true);
        put_text(p + 190, 128, "");                         // volume set
        put_text(p + 318, 128, "");                         // publisher
        put_text(p + 446, 128, "");                         // data preparer
        put_text(p + 574, 128, "PLAYSTATION");              // application
        put_text(p + 702, 37, "");                          // copyright file
        put_text(p + 739, 37, "");                          // abstract file
        put_text(p + 776, 37, "");                          // bibliographic file
        PutLongDate(p + 813);                               // created
        PutLongDate(p + 830);                               // modified
        PutUnsetLongDate(p + 847);                          // expires
        PutUnsetLongDate(p + 864);                          // effective
        p[881] = 1;                                         // file structure version
    }

    // One entry, the root: identifier length 1, no extended attributes, its
    // extent, parent directory 1, identifier 0 and a pad byte.
    static constexpr uint32_t kPathTableBytes = 10;

    void WritePathTables()
    {
        uint8_t *l = Sector(kPathTableLLba);
        l[0] = 1;
        put_le32(l + 2, kRootLba);
        l[6] = 1;
        uint8_t *m = Sector(kPathTableMLba);
        m[0] = 1;
        put_be32(m + 2, kRootLba);
        m[7] = 1;
        record_end_[kPathTableLLba] = record_end_[kPathTableMLba] = true;
    }

    void WriteRoot(const std::vector<FileEntry> &files)
    {
        uint8_t *p = Sector(kRootLba);
        const uint8_t self = 0, parent = 1;
        size_t at = PutRecord(p, &self, 1, kRootLba, kSector, true);
        at += PutRecord(p + at, &parent, 1, kRootLba, kSector, true);
        for (const FileEntry &f : files) {
            at += PutRecord(p + at, reinterpret_cast<const uint8_t *>(f.identifier.data()), f.identifier.size(),
                            f.lba, f.bytes, f.directory);
        }
        record_end_[kRootLba] = true;
    }

    std::tm tm_{};
    uint32_t total_ = 0;
    Bytes image_;
    std::vector<bool> record_end_;
};

// Each output is replaced whole through a fresh temporary file beside it, so
// a failed run never leaves a half-written file behind.
void write_output(const fs::path &path, const void *data, size_t size)
{
    std::string error;
    if (!psx::atomic_write_file(path, data, size, &error))
        throw Failure(path.string() + ": cannot be written (" + error + ")");
}

// A disc file name of 1 to 8 characters, a dot and 1 to 3 more; empty
// when text cannot be one.
std::string disc_file_name(const std::string &text)
{
    const size_t dot = text.find('.');
    if (dot == std::string::npos)
        return "";
    const std::string name = d_characters(text.substr(0, dot), 8);
    const std::string extension = d_characters(text.substr(dot + 1), 3);
    return name.empty() || extension.empty() ? "" : name + "." + extension;
}

// --file NAME=PATH; false after printing why.
bool parse_file(const std::string &value, Options *opt)
{
    const size_t eq = value.find('=');
    const std::string name = eq == std::string::npos ? "" : disc_file_name(value.substr(0, eq));
    if (name.empty() || eq + 1 >= value.size()) {
        std::fprintf(stderr, "velmorant_make_disc: --file needs NAME=PATH with an 8.3 NAME, got \"%s\"\n",
                     value.c_str());
        return false;
    }
    for (const ExtraFile &f : opt->files)
        if (f.name == name) {
            std::fprintf(stderr, "velmorant_make_disc: --file %s is given twice\n", name.c_str());
            return false;
        }
    opt->files.push_back({name, value.substr(eq + 1)});
    return true;
}

// Returns false after printing why, for a bad command line.
bool parse_args(int argc, char **argv, Options *opt)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            std::exit(0);
        }
        if (arg == "--file") {
            if (i + 1 >= argc || !parse_file(argv[++i], opt))
                return false;
        } else if (arg == "--name" || arg == "--volume") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "velmorant_make_disc: %s needs a value\n", arg.c_str());
                return false;
            }
            (arg == "--name" ? opt->name : opt->volume) = argv[++i];
            if ((arg == "--name" ? opt->name : opt->volume).empty()) {
                std::fprintf(stderr, "velmorant_make_disc: %s is empty\n", arg.c_str());
                return false;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "velmorant_make_disc: unknown option %s\n", arg.c_str());
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "velmorant_make_disc: expected PROGRAM.EXE and OUTPUT, got %zu argument(s)\n",
                     positional.size());
        return false;
    }
    opt->exe = positional[0];
    opt->output = positional[1];
    if (opt->output.filename().empty()) {
        std::fprintf(stderr, "velmorant_make_disc: OUTPUT names a folder, not a file\n");
        return false;
    }
    const std::string from = opt->name.empty() ? opt->exe.stem().string() : opt->name;
    const size_t dot = opt->name.empty() ? std::string::npos : from.find('.');
    const std::string name = d_characters(from.substr(0, dot), 8);
    const std::string extension = dot == std::string::npos ? std::string("EXE") : d_characters(from.substr(dot + 1), 3);
    if (name.empty() || extension.empty()) {
        std::fprintf(stderr,
                     "velmorant_make_disc: \"%s\" cannot be a disc file name: it needs 1 to 8 of A-Z, 0-9 and _, "
                     "optionally a dot and 1 to 3 more%s\n",
                     from.c_str(), opt->name.empty() ? " (give one with --name)" : "");
        return false;
    }
    const std::string from_volume = opt->volume.empty() ? name : opt->volume;
    const std::string volume = d_characters(from_volume, 32, true);
    if (volume.empty()) {
        std::fprintf(stderr,
                     "velmorant_make_disc: \"%s\" cannot be a volume identifier: it needs 1 to 32 of A-Z, 0-9, _ "
                     "and blanks, not first\n",
                     from_volume.c_str());
        return false;
    }
    opt->name = name + "." + extension;
    opt->volume = volume;
    return true;
}

void make_disc(const Options &opt)
{
    const Bytes exe = read_file(opt.exe);
    check_exe(opt.exe, exe);
    const std::string cnf = "BOOT = cdrom:\\" + opt.name + ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";

    std::vector<Bytes> extras;
    for (const ExtraFile &f : opt.files) {
        if (f.name == opt.name || f.name == "SYSTEM.CNF")
            throw Failure(f.name + ": named twice on the disc");
        extras.push_back(read_file(f.path));
    }

    DiscWriter disc(disc_time(opt.exe));
    disc.Build(opt, exe, cnf, extras);

    const fs::path base = opt.output;
    const fs::path bin_path = fs::path(base.string() + ".bin");
    const std::string bin_name = bin_path.filename().string();
    if (bin_name.find('"') != std::string::npos)
        throw Failure(bin_path.string() + ": a cue sheet cannot name a file with a double quote");
    std::error_code ec;
    if (base.has_parent_path())
        fs::create_directories(base.parent_path(), ec);
    if (ec)
        throw Failure(base.parent_path().string() + ": cannot be made (" + ec.message() + ")");

    const std::string cue = "FILE \"" + bin_name + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    const Bytes raw = disc.RawTrack();
    // The cue sheet last: it names the track file, which is then in place.
    write_output(base.string() + ".iso", disc.image().data(), disc.image().size());
    write_output(bin_path, raw.data(), raw.size());
    write_output(base.string() + ".cue", cue.data(), cue.size());
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    if (!parse_args(argc, argv, &opt)) {
        if (argc <= 1)
            usage(stderr);
        else
            std::fprintf(stderr, "(velmorant_make_disc --help tells how to call it)\n");
        return 2;
    }
    try {
        make_disc(opt);
    } catch (const Failure &f) {
        std::fprintf(stderr, "velmorant_make_disc: %s\n", f.what());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmorant_make_disc: %s\n", e.what());
        return 1;
    }
    return 0;
}
