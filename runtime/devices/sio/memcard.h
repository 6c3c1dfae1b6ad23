// Memory-card image files: one 128 KiB card per port in the standard card
// layout, optionally followed by a trailer of at most 128 KiB that a mod's
// extension codec owns (kept unchanged without one). A port is bound to a
// file, loaded from it or given a freshly formatted one, serves 128-byte
// sectors to the card protocol, and is written back whole through a
// temporary file that is flushed to disk and renamed over the card, so a
// failed write leaves the old file as it was.
//
// A file of any other size is refused with a message and never written:
// the port shows no card.
#pragma once
#include <stdint.h>

extern "C" {
#define MEMCARD_IMAGE_BYTES 131072u
#define MEMCARD_FRAME_BYTES 128u
#define MEMCARD_FRAMES 1024u
#define MEMCARD_TRAILER_MAX 131072u
#define MEMCARD_BLOCKS 15u
#define MEMCARD_PATH_MAX 512u

// 16 blocks of 8 KiB, 1,024 frames (sectors) of 128 bytes.
typedef struct memcard_image {
    uint8_t frame[MEMCARD_FRAMES][MEMCARD_FRAME_BYTES];
} memcard_image;

// A directory frame (frames 1-15, one per save block).
typedef struct memcard_dir_frame {
    uint32_t state;  // 0xA0 free; in use when the high nibble of byte 0 is 5
    uint32_t size;   // bytes of the save
    uint16_t next;   // next block, 0xFFFF none
    char name[21];
    uint8_t reserved[96];
    uint8_t checksum; // XOR of bytes 0-126
} memcard_dir_frame;

// Last flush results.
#define MEMCARD_FLUSH_OK 0
#define MEMCARD_FLUSH_FAILED (-1)
#define MEMCARD_FLUSH_REFUSED (-2)

// One port's card.
typedef struct memcard_slot {
    memcard_image image;
    char path[MEMCARD_PATH_MAX]; // empty: unbound
    int32_t present;             // the image is loaded: a card is inserted
    int32_t dirty;               // the image differs from the file
    uint8_t *trailer;            // heap copy of the trailer, or null
    uint32_t trailer_len;
    int32_t writeback_blocked;   // the trailer was not read whole: never rewritten
    int32_t codec_failed;        // the extension codec refused the card: never rewritten
    int32_t last_flush_result;   // MEMCARD_FLUSH_*
} memcard_slot;

// What the launcher shows of a card file without binding it (48 bytes).
typedef struct memcard_summary {
    uint32_t exists;
    uint32_t valid;       // 131,072 bytes read and the header "MC"
    uint32_t used_blocks;
    uint32_t block_count; // always 15
    uint8_t used[MEMCARD_BLOCKS];
    uint8_t pad;
    int64_t mtime;        // seconds since the epoch
    uint64_t size;        // the file's size, or the bytes read when it cannot be examined
} memcard_summary;

// Which file each port binds at start-up: a null or empty path takes
// "<folder>/card<n>.mcd"; enable 0 leaves the port without a card.
typedef struct memcard_binding {
    const char *path1;
    int enable1;
    const char *path2;
    int enable2;
} memcard_binding;

// The extension codec: load (port, image, trailer, length) is negative when
// it refuses the card; save (port, image, out, capacity) returns the trailer
// length to write, above the capacity for a failure.
typedef int (*memcard_extension_load_fn)(int port, const uint8_t *image, const uint8_t *trailer, uint32_t length);
typedef uint32_t (*memcard_extension_save_fn)(int port, const uint8_t *image, uint8_t *out, uint32_t capacity);

// ---- Binding ----
// Drops both cards, creates the folder, then binds port 1 and port 2: an
// existing file is loaded, a missing one is created formatted.
void memcard_init_slots(const char *folder, const memcard_binding *binding);
void memcard_init(const char *folder);
// Moves the cards to another folder as "card<n>.mcd": a card that is
// present is written there; a bound port without a card only takes the
// new path. -1 for an empty folder or a card that could not be written.
int memcard_rebind_dir(const char *folder);
// Replaces the paths that are given (non-empty).
void memcard_rebind_paths(const char *path1, const char *path2);
// An empty path unbinds the port; otherwise binds the path (its folder is
// created). -1 for ports above 1.
int memcard_rebind_path(int port, const char *path);
// Loads every bound file again; a port whose file does not load shows no card.
void memcard_reload_bound(void);
// Creates the folder and its parents; existing ones are fine.
void memcard_ensure_dir(const char *path);

// ---- Sectors (frames) ----
int memcard_is_present(int port);
int memcard_read_sector(int port, uint32_t sector, uint8_t out[MEMCARD_FRAME_BYTES]);
int memcard_write_sector(int port, uint32_t sector, const uint8_t in[MEMCARD_FRAME_BYTES]);

// ---- Writing back ----
void memcard_flush(int port);
void memcard_flush_all(void);
int memcard_last_flush_result(int port); // -1 for ports above 1

// ---- Extension codec ----
void memcard_set_extension_codec(memcard_extension_load_fn load, memcard_extension_save_fn save);
int memcard_extension_codec_active(void);

// ---- Images and files ----
void memcard_format(uint8_t image[MEMCARD_IMAGE_BYTES]);
int memcard_format_file(const char *path);
int memcard_summary_path(const char *path, memcard_summary *out);
int memcard_export_raw(int port, uint8_t out[MEMCARD_IMAGE_BYTES]);
// Replaces a bound port's card (its trailer dropped) and writes it back;
// the flush result, or -1 for a refused call.
int memcard_import_raw(int port, const uint8_t data[MEMCARD_IMAGE_BYTES]);

// ---- Debug views ----
int memcard_debug_info(int port, const char **path, uint8_t first_bytes[2], int *present, int *dirty);
uint32_t memcard_debug_read_buffer(int port, uint32_t offset, uint32_t length, uint8_t *out);
}
