// A card service for the card manager's tests: one draft per slot held as
// a 128 KiB card image in the console's card layout (formatted by the
// console's card code), saves found through the directory frames, single
// saves as a directory frame followed by their blocks, backups of the
// card file on disk written into the backup folders and read back before
// the card is replaced. Faults can be injected: get answering null for a
// slot, run failing for one operation.
#pragma once

#include "launcher_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fake_card {

// One save to write onto a test card.
struct SaveSpec {
    std::string name;  // the file name on the card (up to 20 bytes)
    std::string title; // ASCII, stored as the card's title bytes
    int blocks = 1;
    int icon_frames = 1; // 1 to 3
};

struct Draft {
    std::string path, unavailable, message;
    std::vector<uint8_t> image; // empty: no card
    bool dirty = false;
    uint64_t generation = 1;
    // What get hands out, kept until the next get.
    KestalLauncherCCardState state{};
    std::vector<KestalLauncherCCardSave> saves;
    std::vector<std::string> texts;
};

// One request as run, its path copied.
struct Logged {
    KestalLauncherCCardRequest request;
    std::string path;
};

struct Service {
    Draft drafts[2];
    std::string backup[2];
    int opened = 0, closed = 0;
    bool open_fails = false;
    int null_get_slot = -1; // get answers null for this slot
    int fail_op = -1;       // run fails for this operation with fail_text
    std::string fail_text = "Injected failure";
    std::vector<Logged> log;
};

extern Service g;
void reset();
const KestalLauncherCCardService *table(int version = KESTAL_CARD_SERVICE_VERSION);

// A formatted card image with the saves written in order; an empty vector
// when they do not fit.
std::vector<uint8_t> make_card(const std::vector<SaveSpec> &saves);
bool write_file(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> read_file(const std::string &path);
// The file names of the saves of a card image, in directory order.
std::vector<std::string> save_names(const std::vector<uint8_t> &image);

} // namespace fake_card
