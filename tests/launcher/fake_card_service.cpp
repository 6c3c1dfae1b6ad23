// The test card service: drafts as card images, edited in the directory
// frames and blocks of the standard card layout.
#include "fake_card_service.h"

#include "devices/sio/memcard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fake_card {

// The whole state of the service. The callbacks ignore their user pointer and work on this object,
// and tests set up drafts, backup folders and faults in it directly.
Service g;

namespace {

constexpr size_t kFrame = MEMCARD_FRAME_BYTES;
// With 128-byte frames a block is 8 KiB, and 16 blocks make the 128 KiB image. Block 0 holds the
// directory, blocks 1 to 15 hold saves.
constexpr size_t kBlock = 64 * kFrame;

// Frame n of block 0 describes block n. The pointer goes into the vector and lasts until the image
// is replaced or resized.
uint8_t *dir_frame(std::vector<uint8_t> &image, int block)
{
    return image.data() + static_cast<size_t>(block) * kFrame;
}

// Stores the XOR of the other bytes in the last byte of the frame, so it has to run after the
// final change to a frame. A frame with A0 at byte 0, FF at bytes 8 and 9 and zeros elsewhere
// seals to A0.
void seal(uint8_t *frame)
{
    uint8_t x = 0;
    for (size_t i = 0; i < kFrame - 1; ++i)
        x ^= frame[i];
    frame[kFrame - 1] = x;
}

uint16_t next_of(const uint8_t *d)
{
    return static_cast<uint16_t>(d[8] | (d[9] << 8));
}

// The blocks (1-15) of the save starting at first.
std::vector<int> chain(const std::vector<uint8_t> &image, int first)
{
    std::vector<int> out;
    // The range check ends the walk at a link that leaves the card, and the limit of 15 ends it
    // when links form a circle.
    for (int b = first; b >= 1 && b <= 15 && out.size() < 15;) {
        out.push_back(b);
        const uint16_t n = next_of(image.data() + b * kFrame);
        // Links hold the block number less one: a link of 4 leads to block 5, and FFFF ends the
        // chain.
        b = n == 0xFFFF ? -1 : n + 1;
    }
    return out;
}

// A save is known by its first block, marked 0x51. The size test in the loop gives an empty or
// wrongly sized image an empty list. The order of this list is the save index used by get and by
// the requests.
std::vector<int> first_blocks(const std::vector<uint8_t> &image)
{
    std::vector<int> out;
    for (int b = 1; b <= 15 && image.size() == MEMCARD_IMAGE_BYTES; ++b)
        if (image[b * kFrame] == 0x51)
            out.push_back(b);
    return out;
}

// The high nibble A covers untouched blocks (A0) as well as deleted ones (A1 to A3). The image
// must be a full card, as its size is not checked here.
int free_blocks(const std::vector<uint8_t> &image)
{
    int n = 0;
    for (int b = 1; b <= 15; ++b)
        n += (image[b * kFrame] & 0xF0) == 0xA0;
    return n;
}

// Writes a save (its directory frame and its block data) into free blocks.
bool insert(std::vector<uint8_t> &image, const uint8_t *dir, const uint8_t *data, int blocks)
{
    // The blocks are gathered before anything is written, so a save that does not fit leaves the
    // image unchanged. They need not be adjacent.
    std::vector<int> free;
    for (int b = 1; b <= 15 && static_cast<int>(free.size()) < blocks; ++b)
        if ((image[b * kFrame] & 0xF0) == 0xA0)
            free.push_back(b);
    if (blocks < 1 || static_cast<int>(free.size()) < blocks)
        return false;
    for (int i = 0; i < blocks; ++i) {
        uint8_t *d = dir_frame(image, free[i]);
        std::memset(d, 0, kFrame);
        // The first frame alone carries the name and size from dir; the later frames keep zeros
        // there. State, link and checksum are then set anew, since those in dir belong to the card
        // the save came from.
        if (i == 0)
            std::memcpy(d, dir, kFrame);
        d[0] = i == 0 ? 0x51 : i + 1 == blocks ? 0x53 : 0x52;
        if (blocks == 1)
            d[0] = 0x51;
        // A save of three blocks going into blocks 2, 5 and 6 gets the states 51, 52, 53 and the
        // links 4, 5, FFFF.
        const uint16_t next = i + 1 < blocks ? static_cast<uint16_t>(free[i + 1] - 1) : 0xFFFF;
        d[8] = next & 0xFF;
        d[9] = next >> 8;
        seal(d);
        std::memcpy(image.data() + free[i] * kBlock, data + i * kBlock, kBlock);
    }
    return true;
}

void remove(std::vector<uint8_t> &image, int first)
{
    for (int b : chain(image, first)) {
        uint8_t *d = dir_frame(image, b);
        // Keeps the low nibble, so 51, 52 and 53 become A1, A2 and A3. Name, links and block data
        // stay in place, and the blocks count as free from here on.
        d[0] = static_cast<uint8_t>(0xA0 | (d[0] & 0x0F));
        seal(d);
    }
}

// Builds the single-save form: the directory frame, then the blocks in chain order, even if they
// lie scattered on the card. A save of two blocks gives 128 + 2 * 8192 = 16512 bytes.
std::vector<uint8_t> save_bytes(const std::vector<uint8_t> &image, int first)
{
    std::vector<uint8_t> out(image.begin() + first * kFrame, image.begin() + (first + 1) * kFrame);
    for (int b : chain(image, first))
        out.insert(out.end(), image.begin() + b * kBlock, image.begin() + (b + 1) * kBlock);
    return out;
}

std::string name_of(const std::vector<uint8_t> &image, int first)
{
    const char *n = reinterpret_cast<const char *>(image.data() + first * kFrame + 10);
    // A name of the full 20 bytes may have no terminator, so the length is bounded.
    return std::string(n, strnlen(n, 20));
}

// Turns a 15-bit colour, red in the low five bits, into bytes with red lowest and alpha highest.
// Zero is transparent, while 0x8000 is opaque black. 0x8002 has red 2 * 255 / 31 = 16 and gives
// 0xFF000010.
uint32_t rgba_of(uint16_t c)
{
    if (c == 0)
        return 0;
    const uint32_t r = (c & 31) * 255 / 31, gr = ((c >> 5) & 31) * 255 / 31, b = ((c >> 10) & 31) * 255 / 31;
    return r | gr << 8 | b << 16 | 0xFFu << 24;
}

// Appends five texts to the draft in a fixed order: file, title, region, game id, raw title. get
// finds them again by position, so a change of number or order here has to be made there too.
KestalLauncherCCardSave describe(Draft &d, int first)
{
    const uint8_t *head = d.image.data() + first * kBlock;
    const size_t at = d.texts.size();
    d.texts.push_back(name_of(d.image, first));
    d.texts.push_back(std::string(reinterpret_cast<const char *>(head + 4), strnlen(reinterpret_cast<const char *>(head + 4), 64)));
    // This reference stays valid over the push_backs below because get has reserved room for the
    // texts of 15 saves.
    const std::string &name = d.texts[at];
    d.texts.push_back(name.substr(0, std::min<size_t>(2, name.size())));
    // The start is clamped because substr throws when it lies past the end. A name of one letter
    // gives that letter as region and an empty game id.
    d.texts.push_back(name.substr(std::min<size_t>(2, name.size()), 10));
    d.texts.push_back(d.texts[at + 1]);
    KestalLauncherCCardSave s{};
    s.blocks = static_cast<uint32_t>(chain(d.image, first).size());
    const uint8_t *dir = d.image.data() + first * kFrame;
    s.size = dir[4] | dir[5] << 8 | dir[6] << 16 | static_cast<uint32_t>(dir[7]) << 24;
    // 0x11 to 0x13 mean one to three icon frames; any other value leaves the save without icons.
    s.icon_frames = head[2] >= 0x11 && head[2] <= 0x13 ? head[2] - 0x10 : 0;
    for (uint32_t f = 0; f < s.icon_frames; ++f)
        for (int p = 0; p < KESTAL_CARD_ICON_PIXELS; ++p) {
            // Two pixels share a byte, the left one in the low nibble: pixel 5 is the high nibble
            // of byte 2. Icon frame f lies in frame f + 1 of the block, after the header frame
            // that holds the palette at 0x60.
            const uint8_t nib = (head[(f + 1) * kFrame + p / 2] >> ((p & 1) * 4)) & 15;
            s.icons[f][p] = rgba_of(static_cast<uint16_t>(head[0x60 + nib * 2] | head[0x61 + nib * 2] << 8));
        }
    return s;
}

// Rebuilds the slot's state from the image on every call. The pointers in it lead into the draft,
// so the next get for the same slot makes the earlier ones stale.
const KestalLauncherCCardState *get(void *, int slot)
{
    if ((slot != 0 && slot != 1) || slot == g.null_get_slot)
        return nullptr;
    Draft &d = g.drafts[slot];
    d.saves.clear();
    d.texts.clear();
    // Five texts for each of at most 15 saves, reserved up front so that the vector does not move
    // its strings while describe adds to it.
    d.texts.reserve(5 * 15);
    const bool loaded = !d.image.empty();
    uint16_t used = 0;
    if (loaded) {
        for (int first : first_blocks(d.image))
            d.saves.push_back(describe(d, first));
        for (int b = 1; b <= 15; ++b)
            if ((d.image[b * kFrame] & 0xF0) == 0x50)
                used |= static_cast<uint16_t>(1u << (b - 1));
    }
    // The pointers are set in a second pass, when every text is in place and no string will move
    // any more.
    for (size_t i = 0; i < d.saves.size(); ++i) {
        KestalLauncherCCardSave &s = d.saves[i];
        s.file = d.texts[i * 5].c_str();
        s.title = d.texts[i * 5 + 1].c_str();
        s.region = d.texts[i * 5 + 2].c_str();
        s.game_id = d.texts[i * 5 + 3].c_str();
        s.raw_title = d.texts[i * 5 + 4].c_str();
    }
    KestalLauncherCCardState &st = d.state;
    st = {};
    st.path = d.path.c_str();
    st.unavailable = d.unavailable.c_str();
    st.message = d.message.c_str();
    st.loaded = loaded;
    // loaded is tested first, as an empty image has no bytes to look at.
    st.valid = loaded && d.image[0] == 'M' && d.image[1] == 'C';
    st.structure_ok = st.valid;
    st.writable = loaded;
    st.dirty = d.dirty;
    st.blocks_free = loaded ? free_blocks(d.image) : 0;
    st.used_blocks = used;
    st.generation = d.generation;
    st.save_count = d.saves.size();
    st.saves = d.saves.empty() ? nullptr : d.saves.data();
    return &st;
}

// Returns false so that a failing step can set its message and leave in one statement. Text longer
// than the buffer is cut off.
bool fail(char *message, const std::string &text)
{
    std::snprintf(message, KESTAL_CARD_MESSAGE, "%s", text.c_str());
    return false;
}

bool exists(const std::string &path)
{
    return std::ifstream(path).good();
}

std::string base_name(const std::string &path)
{
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Copies the card file on disk into both backup folders and reads the
// copies back.
bool back_up(const Draft &d, char *message)
{
    if (g.backup[0].empty() || g.backup[1].empty())
        return fail(message, "Choose both backup folders before saving.");
    // Reads the file as it is on disk, not the edited draft. If it is missing or empty there is
    // nothing to lose, so no copy is made and the save goes on.
    const std::vector<uint8_t> old = read_file(d.path);
    for (const std::string &folder : g.backup) {
        const std::string copy = folder + "/" + base_name(d.path) + ".bak";
        if (!old.empty() && (!write_file(copy, old) || read_file(copy) != old))
            return fail(message, "Backup could not be verified: " + copy);
    }
    return true;
}

// A save index means something only for the listing it was taken from. After a change the same
// index may name another save, so requests with an older generation are turned away.
bool fresh(const Draft &d, const KestalLauncherCCardRequest &r, char *message)
{
    return r.generation == d.generation || fail(message, "The draft changed; select the save again.");
}

int save_index_first(const Draft &d, uint64_t index)
{
    const std::vector<int> firsts = first_blocks(d.image);
    return index < firsts.size() ? firsts[index] : -1;
}

// Steps that leave the switch by break raise the draft's generation at the end, which makes
// earlier listings stale. Failures, exports and backup folder choices return directly and leave it
// alone.
bool run_op(const KestalLauncherCCardRequest &r, char *message)
{
    if (r.slot != 0 && r.slot != 1)
        return fail(message, "No such slot");
    Draft &d = g.drafts[r.slot];
    const std::string path = r.path ? r.path : "";
    switch (r.op) {
    case KESTAL_CARD_LOAD:
    case KESTAL_CARD_DISCARD: {
        // Discard is a load from the draft's own path, which drops the edits.
        const std::string from = r.op == KESTAL_CARD_LOAD ? path : d.path;
        std::vector<uint8_t> image = read_file(from);
        if (image.size() != MEMCARD_IMAGE_BYTES)
            return fail(message, "Not a memory card image: " + from);
        // The draft is replaced only after the size check, so a failed load keeps the card that
        // was there.
        d.image = std::move(image);
        d.path = from;
        d.unavailable.clear();
        d.dirty = false;
        break;
    }
    case KESTAL_CARD_COPY: {
        const int first = save_index_first(d, r.value);
        if (!fresh(d, r, message) || first < 0 || (r.arg != 0 && r.arg != 1))
            return first < 0 ? fail(message, "No such save") : false;
        Draft &to = g.drafts[r.arg];
        // A copy of the bytes, so inserting works even when the target is the slot the save comes
        // from.
        const std::vector<uint8_t> bytes = save_bytes(d.image, first);
        if (to.image.empty() || !insert(to.image, bytes.data(), bytes.data() + kFrame, static_cast<int>(chain(d.image, first).size())))
            return fail(message, "Not enough free blocks on the other card.");
        to.dirty = true;
        // The target card is the one that changed, so its generation goes up and the source
        // listing stays usable.
        ++to.generation;
        return true;
    }
    case KESTAL_CARD_DELETE: {
        const int first = save_index_first(d, r.value);
        if (!fresh(d, r, message))
            return false;
        if (first < 0)
            return fail(message, "No such save");
        remove(d.image, first);
        d.dirty = true;
        break;
    }
    case KESTAL_CARD_IMPORT: {
        const std::vector<uint8_t> bytes = read_file(path);
        // The size is compared first because the unsigned subtraction would wrap for a file
        // shorter than a frame. The division drops any rest, which the exact size check on the
        // next line then refuses.
        const int blocks = bytes.size() > kFrame ? static_cast<int>((bytes.size() - kFrame) / kBlock) : 0;
        if (blocks < 1 || bytes.size() != kFrame + blocks * kBlock || !insert(d.image, bytes.data(), bytes.data() + kFrame, blocks))
            return fail(message, "Not a single-save file that fits: " + path);
        d.dirty = true;
        break;
    }
    case KESTAL_CARD_EXPORT: {
        const int first = save_index_first(d, r.value);
        // The index is tested before the generation. If fresh is what fails, it has already
        // written its message, so plain false is enough.
        if (first < 0 || !fresh(d, r, message))
            return first < 0 ? fail(message, "No such save") : false;
        return write_file(path, save_bytes(d.image, first)) || fail(message, "Cannot write " + path);
    }
    case KESTAL_CARD_SAVE:
        // The backups must be made before the write below, since that write replaces the file they
        // copy.
        if (!back_up(d, message))
            return false;
        if (!write_file(d.path, d.image))
            return fail(message, "Cannot write " + d.path);
        d.dirty = false;
        break;
    case KESTAL_CARD_SAVE_AS:
        // No backup is taken here because no existing file is replaced. Afterwards the draft
        // belongs to the new path, and later saves go there.
        if (exists(path))
            return fail(message, "The target exists and is never overwritten: " + path);
        if (!write_file(path, d.image))
            return fail(message, "Cannot write " + path);
        d.path = path;
        d.dirty = false;
        break;
    case KESTAL_CARD_SET_PRIMARY:
    case KESTAL_CARD_SET_SECONDARY:
        // Relies on the secondary operation following the primary one directly in value, which
        // gives the indexes 0 and 1.
        g.backup[r.op - KESTAL_CARD_SET_PRIMARY] = path;
        return true;
    default:
        return fail(message, "Unknown operation");
    }
    ++d.generation;
    return true;
}

int run(void *, const KestalLauncherCCardRequest *r, char message[KESTAL_CARD_MESSAGE])
{
    // Logged before the fault check, so requests that are made to fail show up too. A null path is
    // written as (null) to tell it from an empty one.
    g.log.push_back({*r, r->path ? r->path : "(null)"});
    if (r->op == g.fail_op)
        return fail(message, g.fail_text) ? 1 : 0;
    return run_op(*r, message) ? 1 : 0;
}

void *open()
{
    // Counts the attempt even when it is set to fail.
    ++g.opened;
    return g.open_fails ? nullptr : &g;
}

void close(void *)
{
    ++g.closed;
}

const char *backup_folder(void *, int index)
{
    // Points into the stored folder name, which a later set-folder request replaces.
    return index == 0 || index == 1 ? g.backup[index].c_str() : nullptr;
}

KestalLauncherCCardService s_tables[3];

} // namespace

void reset()
{
    // Drops drafts, log and faults at once. States handed out by get point into the old drafts and
    // must not be used afterwards.
    g = Service{};
}

const KestalLauncherCCardService *table(int version)
{
    // The current version has its own table and all other versions share the second, so asking for
    // another foreign version changes the one handed out before.
    KestalLauncherCCardService &t = s_tables[version == KESTAL_CARD_SERVICE_VERSION ? 0 : 1];
    t = {version, open, close, get, run, backup_folder};
    return &t;
}

std::vector<uint8_t> make_card(const std::vector<SaveSpec> &saves)
{
    std::vector<uint8_t> image(MEMCARD_IMAGE_BYTES);
    memcard_format(image.data());
    for (const SaveSpec &s : saves) {
        uint8_t dir[kFrame] = {};
        const uint32_t size = static_cast<uint32_t>(s.blocks) * kBlock;
        // Copies the number in host byte order, which on a little-endian machine is the order
        // describe reads.
        std::memcpy(dir + 4, &size, 4);
        std::snprintf(reinterpret_cast<char *>(dir + 10), 21, "%s", s.name.c_str());
        std::vector<uint8_t> data(static_cast<size_t>(s.blocks) * kBlock);
        data[0] = 'S';
        data[1] = 'C';
        // describe reads this byte back as the number of icon frames, hence the clamp to 1 to 3.
        data[2] = static_cast<uint8_t>(0x10 + std::clamp(s.icon_frames, 1, 3));
        data[3] = static_cast<uint8_t>(s.blocks);
        std::snprintf(reinterpret_cast<char *>(data.data() + 4), 64, "%s", s.title.c_str());
        for (int c = 1; c < 16; ++c) { // palette: colour c a shade of red
            // Red is 2c and the top bit keeps the value from being zero. Colour 1 is 0x8002 and
            // shows as red 16; colour 15 shows as red 246. Entry 0 stays zero, so it is
            // transparent.
            const uint16_t v = static_cast<uint16_t>(c * 2) | 0x8000;
            data[0x60 + c * 2] = v & 0xFF;
            data[0x61 + c * 2] = v >> 8;
        }
        // Multiplying by 0x11 puts the same colour in both nibbles: the second frame is filled
        // with 0x22.
        for (int f = 0; f < std::clamp(s.icon_frames, 1, 3); ++f) // frame f: pixels of colour f + 1
            std::memset(data.data() + (f + 1) * kFrame, (f + 1) * 0x11, kFrame);
        if (!insert(image, dir, data.data(), s.blocks))
            return {};
    }
    return image;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

std::vector<uint8_t> read_file(const std::string &path)
{
    // A missing file and an empty one both give an empty vector, so callers judge by size or
    // content.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> save_names(const std::vector<uint8_t> &image)
{
    std::vector<std::string> out;
    for (int first : first_blocks(image))
        out.push_back(name_of(image, first));
    return out;
}

} // namespace fake_card
