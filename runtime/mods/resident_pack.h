// Resident asset packs: a title plugin's set of effective-disc files held in
// host memory, deduplicated by SHA-256, with derived blobs the plugin adds,
// cached in a "<format>-<hex>.pack" file that the next start with the same
// inputs loads and verifies instead of reading the disc. Every preparation
// leaves a status record; a plugin records the CD reads it serves from a
// pack in an event ring. Both are listed as JSON for the debug server
// (psx_resident_status_json and psx_resident_events_json, mod_commands.h).
// Preparation, the status list and the ring assume one caller at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <memory>
#include <vector>

extern "C" {

typedef struct PSXResidentPack PSXResidentPack;
typedef struct PSXResidentSink PSXResidentSink;

// One disc file of a pack: its path on the effective disc, its expected
// size (0: any) and the SHA-256 of its whole sectors as 64 lower-case hex
// digits (null: none).
typedef struct PSXResidentFileSpec {
    const char *name;
    uint32_t expected_size;
    const char *expected_sha256;
} PSXResidentFileSpec;

// Called after file_index was added, with its whole sectors and stock flag;
// may emit derived blobs for that file; nonzero on success.
typedef int (*PSXResidentDeriveFn)(PSXResidentSink *sink, uint32_t file_index, const uint8_t *data, uint32_t data_len,
                                   uint32_t stock, void *user);

enum { PSX_RESIDENT_LENIENT = 0, PSX_RESIDENT_STRICT = 1 };

typedef struct PSXResidentSpec {
    uint32_t struct_size; // at least sizeof(PSXResidentSpec), 72
    const char *title;    // non-empty, no '.', '/', ':' or '\\'
    const char *format;   // non-empty ASCII letters, digits, '-', '.', '_'
    const PSXResidentFileSpec *files;
    uint32_t file_count; // at least 1
    uint32_t mode;       // PSX_RESIDENT_LENIENT or PSX_RESIDENT_STRICT
    uint32_t max_file_bytes; // 0: 737,280,000
    PSXResidentDeriveFn derive; // or null
    void *user;
    uint32_t keep; // older packs of the format kept in the cache; 0: 3
} PSXResidentSpec;

// A half-open guest address range.
typedef struct PSXResidentRange {
    uint32_t start;
    uint32_t end;
} PSXResidentRange;

// Prepares the pack of the requested title and format: loaded from a verified
// cache file, else built from the effective disc (and stored when the
// session has a committed plan and a cache folder). The pack stays valid
// until the next preparation of the same pair; null on an invalid request or a
// failed build.
PSXResidentPack *psx_resident_prepare(const PSXResidentSpec *spec);
// Adds a derived blob for a file during derive: 1 stored, 0 refused.
int psx_resident_emit(PSXResidentSink *sink, uint32_t file_index, uint32_t tag, const uint8_t *ident,
                      const void *data, uint32_t size);

// Queries: a null pack or an index out of range gives 0 or null, out-values
// unwritten.
uint32_t psx_resident_file_count(const PSXResidentPack *pack);
uint32_t psx_resident_derived_count(const PSXResidentPack *pack);
uint32_t psx_resident_modified_files(const PSXResidentPack *pack);
const uint8_t *psx_resident_file(const PSXResidentPack *pack, uint32_t index, uint32_t *size_out,
                                 uint32_t *data_len_out);
uint32_t psx_resident_file_lba(const PSXResidentPack *pack, uint32_t index);
uint32_t psx_resident_file_stock(const PSXResidentPack *pack, uint32_t index);
// The pack bytes of disc sector lba when the file starting last at or
// before it holds bytes bytes from there; its index through file_out.
const uint8_t *psx_resident_find_lba(const PSXResidentPack *pack, uint32_t lba, uint32_t bytes, uint32_t *file_out);
const uint8_t *psx_resident_derived(const PSXResidentPack *pack, uint32_t index, uint32_t *file_out,
                                    uint32_t *tag_out, uint8_t *ident_out, uint32_t *size_out);

// 1 when the SHA-256 of the guest bytes of the ranges, in order, written in
// lower-case hex, is expected; 0 otherwise or for bad arguments.
int psx_resident_guest_ranges_match(const PSXResidentRange *ranges, uint32_t count, const char *expected);

// Records one read event (op is kept, not copied); returns served != 0.
int psx_resident_record(const char *op, int32_t file, uint32_t lba, uint32_t bytes, uint32_t served);

// Forgets every status record, pack and event (tests).
void psx_resident_reset_for_tests(void);
}

struct PSXResidentPack {
    struct FileRec {
        uint32_t lba = 0;
        uint32_t size = 0;
        uint32_t data_len = 0; // size rounded up to whole 2,048-byte sectors
        uint32_t stock = 0;
        uint32_t blob = 0;
    };
    struct DerivedRec {
        uint32_t file = 0;
        uint32_t tag = 0;
        std::array<uint8_t, 16> ident{};
        uint32_t blob = 0;
    };
    struct Blob {
        uint64_t offset = 0; // a multiple of 16
        uint32_t size = 0;
        std::array<uint8_t, 32> sha256{};
    };
    std::vector<FileRec> files;
    std::vector<DerivedRec> derived;
    std::vector<Blob> blobs;
    // A built pack keeps one buffer per blob; a loaded one the whole payload.
    std::vector<std::vector<uint8_t>> blob_data;
    std::unique_ptr<uint8_t[]> payload; // payload_size bytes and one spare

    uint64_t payload_size = 0;
    std::vector<uint32_t> lba_index; // file indices by ascending lba
    std::vector<uint32_t> index_lbas; // their lbas, for the search
    uint32_t modified = 0;
};

namespace VelmorantV4 {
// SHA-256 through the host's hash service; false when it is unavailable
// (callers then use psx_sha256_compute).
bool host_sha256_bytes(const void *data, size_t length, uint8_t out[32]);
// Makes the host service unavailable, or available again (tests).
void host_sha256_set_unavailable_for_tests(bool unavailable);
} // namespace VelmorantV4
