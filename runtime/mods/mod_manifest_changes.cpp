// The manifest sections that change what the game sees: guarded byte
// patches of the executable or the disc, disc overlays, plugin activations
// and derived-disc deltas, and the two package-wide rules that close the
// read (overlays need exact disc digests; a host-only plugin's feature
// contributes nothing else that reaches the game).
#include "mod_manifest_read.h"

#include <system_error>

namespace VelmorantV4::mod_manifest {

namespace {

// A raw CD sector carries sync, header and error-correction bytes around its user data, so the
// same sector starts at different offsets in the two views: sector 16 is at 37632 raw and at 32768
// in user data.
constexpr uint64_t kRawSector = 2352, kUserSector = 2048;
// Serves as the limit for guest addresses and also for sector numbers in check_patch_limits. The
// ull suffix is needed, as shifting a 32-bit one by 32 is undefined.
constexpr uint64_t kAddressSpace = 1ull << 32;

// Whether span bytes from offset lie within length, without overflow.
bool fits_after(uint64_t length, uint64_t offset, uint64_t span)
{
    // The subtraction runs only once offset is known not to exceed length. For length 8, offset 6
    // and span 4 it leaves 2, which is too little. Adding offset and span instead could wrap to a
    // small number and pass.
    return length >= offset && length - offset >= span;
}

// Every value the option can take, shifted by the addend, fits the
// encoding without clamping or wrapping.
bool range_fits(const ModOption &option, int64_t addend, ModValueEncoding encoding)
{
    // The addend is subtracted from the limit, not added to the option, so the test itself can't
    // overflow. The additions further down are valid only after both of these tests.
    if (addend > 0 && (option.min > INT64_MAX - addend || option.max > INT64_MAX - addend))
        return false;
    if (addend < 0 && (option.min < INT64_MIN - addend || option.max < INT64_MIN - addend))
        return false;
    // Testing the minimum is enough, because read_option_values refuses a maximum below the
    // minimum. It also means the sum cast to unsigned below is not negative.
    if (option.min + addend < 0)
        return false;
    // An option from 0 to 250 with an addend of 10 reaches 260, which an encoding with a maximum
    // of 255 can't hold, so it is refused even if the default would fit.
    return static_cast<uint64_t>(option.max + addend) <= mod_value_encoding_max(encoding);
}

uint32_t word_le(const uint8_t *b)
{
    // The bytes are widened before shifting: a uint8_t would be promoted to signed int, and a top
    // byte of 0x80 or more shifted by 24 would not fit it. The bytes 34 12 01 3C give 0x3C011234.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A LUI into a register r (not $zero) followed by ORI r, r.
bool lui_ori_pair(const uint8_t *guard)
{
    // Reads eight bytes, so callers must check the length first. The words 0x3C011234 and
    // 0x34215678 pass: opcode 0x0F into register 1, then opcode 0x0D with register 1 as source and
    // destination, which together load 0x12345678.
    const uint32_t lui = word_le(guard), ori = word_le(guard + 4);
    const uint32_t r = (lui >> 16) & 31;
    if ((lui >> 26) != 0x0F || ((lui >> 21) & 31) != 0 || r == 0)
        return false;
    return (ori >> 26) == 0x0D && ((ori >> 21) & 31) == r && ((ori >> 16) & 31) == r;
}

// Gives nullptr both for an unknown id and for an option of another type, so callers need one test
// and one message for the two.
const ModOption *integer_option(const ModPackage &package, const std::string &feature, const std::string &id)
{
    const ModOption *option = find_option(package, feature, id);
    return option && option->type == ModOptionType::integer ? option : nullptr;
}

// ---- Patches ----

void read_replace(const toml::value &entry, ModPatch &patch)
{
    // read_patch has already refused an empty expected, so equal length also means that replace is
    // not empty. A replacement of another length would not match the bytes it is guarded by.
    if (!parse_hex_bytes(required<std::string>(entry, "replace"), patch.replace) ||
        patch.replace.size() != patch.expected.size())
        refuse("patch expected/replace must be equal-length non-empty hex");
}

// Uses the target, offset and expected bytes that read_patch has set before the call. The option's
// whole range is checked against the encoding here, so no value the player can select is left to
// overflow later.
void read_replace_from(const ManifestReader &r, const toml::value &entry, ModPatch &patch)
{
    r.gate(2, "replace_from requires format_version 2");
    const toml::value &from = toml::find(entry, "replace_from");
    refuse_unknown_keys(from, {"option", "encoding", "offset", "addend", "omit_when_default"},
                        "replace_from has unknown field: ");
    patch.replace_from_option = required<std::string>(from, "option");
    const std::string encoding = required<std::string>(from, "encoding");
    const int64_t offset = lenient<int64_t>(from, "offset", 0);
    // The sign has to be tested before the cast, because -1 would turn into a huge unsigned
    // offset.
    if (offset < 0)
        refuse("replace_from offset must not be negative");
    patch.replace_from_offset = static_cast<uint64_t>(offset);
    patch.addend = lenient<int64_t>(from, "addend", 0);
    patch.omit_when_default = lenient<bool>(from, "omit_when_default", false);
    if (!parse_value_encoding(encoding, patch.encoding))
        refuse("replace_from encoding is unsupported");
    const bool typed = patch.encoding == ModValueEncoding::mips_lui_ori_u32;
    if (typed || patch.omit_when_default)
        r.gate(3, "typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption *option = integer_option(r.package, patch.feature, patch.replace_from_option);
    if (!option)
        refuse("replace_from must reference a same-feature integer option");
    // The offset counts from the start of the expected bytes. With four expected bytes and an
    // offset of 2, a value four bytes wide has just two left and is refused.
    if (!fits_after(patch.expected.size(), patch.replace_from_offset, mod_value_encoding_width(patch.encoding)))
        refuse("replace_from value exceeds expected byte range");
    if (!range_fits(*option, patch.addend, patch.encoding))
        refuse("replace_from option range/addend does not fit encoding");
    if (!typed)
        return;
    // For main_exe the patch offset is the guest address, and MIPS instructions lie on four-byte
    // boundaries. The size test also makes sure that lui_ori_pair has its eight bytes to read.
    if (patch.target != ModPatchTarget::main_exe || patch.expected.size() != 8 || patch.replace_from_offset != 0 ||
        patch.addend != 0 || patch.offset % 4 != 0)
        refuse("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
               "without an addend");
    if (!lui_ori_pair(patch.expected.data()))
        refuse("typed MIPS encoding guard is not a linked LUI/ORI register pair");
}

// A half-open range counted from the start of the patch's expected bytes, so ranges 0 to 4 and 4
// to 6 touch without overlapping.
struct ByteRange {
    uint64_t offset, length;
};

void read_dynamic_field(const ManifestReader &r, const toml::value &element, const ModPatch &patch,
                        ModPatchField &field)
{
    // An option without an encoding, or an encoding or addend without an option, gets past the
    // kind test in read_fields and is stopped here.
    if (!element.contains("option") || !element.contains("encoding"))
        refuse("sparse dynamic field requires option and encoding");
    field.option = required<std::string>(element, "option");
    if (!parse_value_encoding(required<std::string>(element, "encoding"), field.encoding))
        refuse("sparse dynamic field encoding is unsupported");
    field.addend = lenient<int64_t>(element, "addend", 0);
    const ModOption *option = integer_option(r.package, patch.feature, field.option);
    if (!option)
        refuse("sparse dynamic field must reference a same-feature integer option");
    if (!range_fits(*option, field.addend, field.encoding))
        refuse("sparse dynamic field option range/addend does not fit encoding");
    if (field.encoding != ModValueEncoding::mips_lui_ori_u32)
        return;
    // What must be aligned is the sum: a patch at an address ending in 2 may hold a pair at field
    // offset 2. Both parts come from non-negative int64 values, so the sum can't wrap. fits_after
    // has to stand before lui_ori_pair, which reads eight bytes from the field's offset.
    if (field.addend != 0 || patch.target != ModPatchTarget::main_exe || (patch.offset + field.offset) % 4 != 0 ||
        !fits_after(patch.expected.size(), field.offset, 8) || !lui_ori_pair(patch.expected.data() + field.offset))
        refuse("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
}

// The bytes a field writes: a typed pair writes only its two immediates,
// so another field may write the opcode and register bytes between them.
std::vector<ByteRange> coverage(const ModPatchField &field)
{
    if (!field.replace.empty())
        return {{field.offset, field.replace.size()}};
    // In a little-endian instruction word the 16-bit immediate is in the first two bytes. A pair
    // at offset 8 therefore covers bytes 8 to 9 and 12 to 13.
    if (field.encoding == ModValueEncoding::mips_lui_ori_u32)
        return {{field.offset, 2}, {field.offset + 4, 2}};
    return {{field.offset, mod_value_encoding_width(field.encoding)}};
}

void read_fields(const ManifestReader &r, const toml::value &entry, ModPatch &patch)
{
    r.gate(4, "sparse patch fields require format_version 4");
    const toml::array &fields = toml::find(entry, "fields").as_array();
    if (fields.empty())
        refuse("sparse patch fields must not be empty");
    // Collects the written ranges of the fields accepted so far, so a new field is compared with
    // the earlier ones whatever order the offsets come in.
    std::vector<ByteRange> covered;
    for (const toml::value &element : fields) {
        refuse_unknown_keys(element, {"offset", "replace", "option", "encoding", "addend"},
                            "sparse patch field has unknown field: ");
        ModPatchField field;
        const int64_t offset = lenient<int64_t>(element, "offset", 0);
        if (offset < 0)
            refuse("sparse patch field offset must not be negative");
        field.offset = static_cast<uint64_t>(offset);
        const bool literal = element.contains("replace");
        const bool dynamic = element.contains("encoding") || element.contains("addend");
        // With an option, a literal replace is refused. Without one, the entry must be either
        // literal or dynamic, so having both or neither is refused.
        if (element.contains("option") ? literal : literal == dynamic)
            refuse("sparse patch field requires exactly one of literal replace or option encoding");
        if (literal && !element.contains("option")) {
            if (!parse_hex_bytes(required<std::string>(element, "replace"), field.replace) || field.replace.empty())
                refuse("sparse patch literal field must be non-empty hex");
        } else {
            read_dynamic_field(r, element, patch, field);
        }
        // An empty replace marks a dynamic field, which holds because an empty literal was refused
        // above.
        const uint64_t span = field.replace.empty() ? mod_value_encoding_width(field.encoding) : field.replace.size();
        if (!fits_after(patch.expected.size(), field.offset, span))
            refuse("sparse patch field exceeds expected guard");
        for (const ByteRange &a : coverage(field)) {
            // Two half-open ranges overlap when each starts before the other ends. Ranges 0 to 4
            // and 4 to 6 pass, 0 to 4 and 3 to 5 do not. The sums stay small because the fields
            // were held within the guard first.
            for (const ByteRange &b : covered)
                if (a.offset < b.offset + b.length && b.offset < a.offset + a.length)
                    refuse("sparse patch fields overlap");
            covered.push_back(a);
        }
        patch.fields.push_back(std::move(field));
    }
}

// The executable takes its position from the key "address" and the disc targets from "offset", but
// both end up in patch.offset. Its meaning therefore depends on patch.target: a guest address, a
// raw disc offset or a user-data offset.
void read_place(const toml::value &entry, ModPatch &patch)
{
    const std::string target = required<std::string>(entry, "target");
    if (target == "main_exe") {
        patch.target = ModPatchTarget::main_exe;
        const int64_t address = required<int64_t>(entry, "address");
        if (address < 0)
            refuse("patch address is negative");
        patch.offset = static_cast<uint64_t>(address);
        return;
    }
    // "disc" is accepted as another name for disc_raw here; read_overlay does not take it.
    if (target == "disc_raw" || target == "disc")
        patch.target = ModPatchTarget::disc_raw;
    else if (target == "disc_user")
        patch.target = ModPatchTarget::disc_user;
    else
        refuse("patch target must be main_exe, disc_raw, or disc_user");
    const int64_t offset = required<int64_t>(entry, "offset");
    if (offset < 0)
        refuse("patch offset is negative");
    patch.offset = static_cast<uint64_t>(offset);
}

// Disc patches stay inside one sector of a number the runtime indexes;
// executable patches inside the 32-bit address space.
void check_patch_limits(const ModPatch &patch)
{
    const uint64_t length = patch.expected.size();
    if (patch.target == ModPatchTarget::main_exe) {
        // The offset is tested first so that the subtraction can't wrap. A four-byte patch at
        // 0xFFFFFFFE has two bytes of address space left and is refused.
        if (patch.offset >= kAddressSpace || length > kAddressSpace - patch.offset)
            refuse("main_exe patch exceeds 32-bit guest address space");
        return;
    }
    const uint64_t sector = patch.target == ModPatchTarget::disc_raw ? kRawSector : kUserSector;
    // Two bytes at raw offset 2350 end exactly at 2352 and pass; three bytes would run into the
    // next sector and are refused.
    if (patch.offset % sector + length > sector)
        refuse("disc patch may not cross a sector boundary");
    // The quotient is the sector number, which has to fit in 32 bits.
    if (patch.offset / sector >= kAddressSpace)
        refuse("disc patch LBA exceeds runtime index range");
}

void read_when_integer(const ManifestReader &r, const toml::value &entry, ModPatch &patch)
{
    r.gate(4, "when_integer requires format_version 4");
    const toml::value &when = toml::find(entry, "when_integer");
    refuse_unknown_keys(when, {"op", "value", "option"}, "when_integer has unknown field: ");
    patch.has_when_integer = true;
    patch.when_integer_option = required<std::string>(when, "option");
    if (!parse_integer_predicate_op(required<std::string>(when, "op"), patch.when_integer_op))
        refuse("when_integer op must be eq, ne, lt, le, gt, or ge");
    patch.when_integer_value = required<int64_t>(when, "value");
    const ModOption *option = integer_option(r.package, patch.feature, patch.when_integer_option);
    if (!option)
        refuse("when_integer must reference a same-feature integer option");
    const int64_t value = patch.when_integer_value;
    // Once this has passed, value is not below min, which the distance taken in the equality test
    // depends on.
    if (value < option->min || value > option->max)
        refuse("when_integer value is outside option bounds");
    const bool equality =
        patch.when_integer_op == ModIntegerPredicateOp::eq || patch.when_integer_op == ModIntegerPredicateOp::ne;
    // Only eq and ne need a value the option can take. With min 0 and step 5, a value of 7 is
    // refused for eq but accepted for lt. The subtraction is unsigned because the distance between
    // two int64 values may exceed INT64_MAX, and the step is tested first so the remainder never
    // divides by zero.
    if (equality && (option->step <= 0 || (static_cast<uint64_t>(value) - static_cast<uint64_t>(option->min)) %
                                                  static_cast<uint64_t>(option->step) !=
                                              0))
        refuse("when_integer equality value is not selectable");
}

// The first condition also stands in when_option/when_value.
template <class Entry> void keep_first_condition(Entry &e)
{
    // These two fields hold a single condition, so code that must honour several has to go through
    // conditions.
    if (!e.conditions.empty()) {
        e.when_option = e.conditions.begin()->first;
        e.when_value = e.conditions.begin()->second;
    }
}

// The steps depend on each other: the place and the expected bytes come first because the
// replacement readers check against them. position is the entry's index in the manifest.
ModPatch read_patch(const ManifestReader &r, const toml::value &entry, int64_t position)
{
    ModPatch patch;
    patch.feature = r.owner(entry);
    if (!find_feature(r.package, patch.feature))
        refuse("patch references unknown feature");
    read_place(entry, patch);
    if (!parse_hex_bytes(required<std::string>(entry, "expected"), patch.expected) || patch.expected.empty())
        refuse("patch expected must be non-empty hex");
    // Counting the keys refuses both none and more than one, so the branch chain below can't
    // silently prefer one of two.
    const int kinds = int(entry.contains("replace")) + int(entry.contains("replace_from")) + int(entry.contains("fields"));
    if (kinds != 1)
        refuse("patch requires exactly one of replace, replace_from, or fields");
    if (entry.contains("replace"))
        read_replace(entry, patch);
    else if (entry.contains("replace_from"))
        read_replace_from(r, entry, patch);
    else
        read_fields(r, entry, patch);
    check_patch_limits(patch);
    // Without an explicit order the index is used, so the fourth patch gets 3 and entries keep the
    // sequence of the manifest.
    patch.order = lenient<int64_t>(entry, "order", position);
    read_conditions(entry, r.package.options, patch.feature, patch.conditions, "patch");
    keep_first_condition(patch);
    if (entry.contains("when_integer"))
        read_when_integer(r, entry, patch);
    return patch;
}

// ---- Overlays ----

void read_resource_slice(const ManifestReader &r, const toml::value &entry, ModOverlay &overlay)
{
    // The bytes come from a resource file, so nothing is read or hashed at this point; the slice
    // is checked against the size the manifest declares. This needs read_resources to have run.
    r.gate(10, "resource overlays require format_version 10");
    overlay.resource = required<std::string>(entry, "resource");
    const ModResource *res = find_resource(r.package, overlay.feature, overlay.resource);
    // A size of 0 means that the resource has no verified identity, and without a size the slice
    // would have no bound to be checked against.
    if (!res || res->format != "file" || res->input_only || res->size == 0 || !mod_sha256_text_valid(res->sha256))
        refuse("overlay requires a verified same-feature file resource");
    const int64_t offset = lenient<int64_t>(entry, "resource_offset", 0);
    const int64_t size = required<int64_t>(entry, "size");
    // Written without adding offset and size, which could overflow. For a resource of 100 bytes
    // with offset 90 and size 20, ten bytes are left and the slice is refused.
    if (offset < 0 || size <= 0 || offset > res->size || size > res->size - offset)
        refuse("overlay resource slice is out of bounds");
    overlay.resource_offset = static_cast<uint64_t>(offset);
    overlay.size = static_cast<uint64_t>(size);
}

// The payload is read and hashed now: a package whose overlay file is
// missing or changed is refused whole.
void read_payload(const ModOverlay &overlay, uint64_t &size)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(overlay.file, bytes, &error))
        refuse(error);
    if (bytes.empty())
        refuse("overlay payload is empty");
    // The comparison is between texts, so it depends on read_overlay having checked the form of
    // the manifest's digest first.
    if (fingerprint_bytes(bytes.data(), bytes.size()) != overlay.sha256)
        refuse("overlay payload checksum failed");
    size = bytes.size();
}

void read_when_feature(const ManifestReader &r, const toml::value &entry, ModOverlay &overlay)
{
    r.gate(4, "overlay when_feature requires format_version 4");
    const toml::value &when = toml::find(entry, "when_feature");
    refuse_unknown_keys(when, {"package", "feature", "enabled"}, "overlay when_feature has unknown field: ");
    overlay.has_when_feature = true;
    overlay.when_feature_package = required<std::string>(when, "package");
    overlay.when_feature_id = required<std::string>(when, "feature");
    overlay.when_feature_enabled = required<bool>(when, "enabled");
    // The ids may belong to another package, so only their form is checked, not whether such a
    // feature exists.
    if (!mod_id_valid(overlay.when_feature_package) || !mod_id_valid(overlay.when_feature_id))
        refuse("overlay when_feature references an invalid id");
}

ModOverlay read_overlay(const ManifestReader &r, const toml::value &entry, int64_t position)
{
    ModOverlay overlay;
    overlay.feature = required<std::string>(entry, "feature");
    if (!find_feature(r.package, overlay.feature))
        refuse("overlay references unknown feature");
    const std::string target = required<std::string>(entry, "target");
    if (target == "disc_raw")
        overlay.target = ModPatchTarget::disc_raw;
    else if (target == "disc_user")
        overlay.target = ModPatchTarget::disc_user;
    else
        refuse("overlay target must be disc_raw or disc_user");
    const int64_t offset = required<int64_t>(entry, "offset");
    if (offset < 0)
        refuse("overlay offset is negative");
    overlay.offset = static_cast<uint64_t>(offset);
    // The two results are equal when both keys or neither are present, so this one comparison
    // refuses both cases.
    if (entry.contains("file") == entry.contains("resource"))
        refuse("overlay requires exactly one file or resource");
    const bool from_resource = entry.contains("resource");
    if (from_resource) {
        read_resource_slice(r, entry, overlay);
    } else {
        const std::string file = required<std::string>(entry, "file");
        // The name has to pass this check before it is joined to the package directory to make the
        // path that read_payload opens.
        if (!safe_archive_name(file))
            refuse("overlay file path is unsafe");
        overlay.file = mod_package_path(r.package.directory, file);
    }
    overlay.sha256 = required<std::string>(entry, "sha256");
    overlay.expected_sha256 = optional<std::string>(entry, "expected_sha256", "");
    if (!mod_sha256_text_valid(overlay.sha256) ||
        (!overlay.expected_sha256.empty() && !mod_sha256_text_valid(overlay.expected_sha256)))
        refuse("overlay hashes must be lowercase SHA-256");
    // The digest of the bytes being replaced is optional for a file in the package but required
    // for a resource.
    if (from_resource && overlay.expected_sha256.empty())
        refuse("resource overlay requires expected_sha256");
    // overlay.size is passed as the output while the same overlay is read through a const
    // reference. That works because read_payload writes it last, after the checks are done.
    if (!from_resource)
        read_payload(overlay, overlay.size);
    overlay.order = lenient<int64_t>(entry, "order", position);
    read_conditions(entry, r.package.options, overlay.feature, overlay.conditions, "overlay");
    if (entry.contains("when_feature"))
        read_when_feature(r, entry, overlay);
    return overlay;
}

// ---- Plugins ----

void read_netplay_role(const ManifestReader &r, const toml::value &entry, ModPlugin &plugin)
{
    // No role leaves the flags as they are, and a role sets exactly one of them. netplay_host_only
    // is the one that check_host_only_features later acts on.
    const std::string role = lenient<std::string>(entry, "netplay", "");
    if (role.empty())
        return;
    if (role == "local_view")
        plugin.netplay_local_view = true;
    else if (role == "input")
        plugin.netplay_input = true;
    else if (role == "host_output")
        plugin.netplay_host_output = true;
    else if (role == "host_only") {
        r.gate(11, "plugin netplay = \"host_only\" requires format_version 11");
        plugin.netplay_host_only = true;
    } else
        refuse("plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\"");
}

// ---- Derived discs ----

ModDerivedDisc read_derived_disc(const ManifestReader &r, const toml::value &entry)
{
    ModDerivedDisc disc;
    disc.kind = lenient<std::string>(entry, "kind", "vcdiff");
    const std::string patch = required<std::string>(entry, "patch");
    disc.patch_sha256 = required<std::string>(entry, "patch_sha256");
    disc.output_size = required<int64_t>(entry, "output_size");
    disc.output_sha256 = required<std::string>(entry, "output_sha256");
    if (disc.kind != "vcdiff")
        refuse("derived_disc kind must be vcdiff");
    if (!safe_archive_name(patch))
        refuse("derived_disc patch path is unsafe");
    if (!mod_sha256_text_valid(disc.patch_sha256) || !mod_sha256_text_valid(disc.output_sha256))
        refuse("derived_disc hashes must be lowercase SHA-256");
    if (disc.output_size <= 0)
        refuse("derived_disc output_size must be positive");
    // read_derived_discs refuses packages with features of their own, so the options can belong
    // only to the feature that read_features creates under this id.
    read_conditions(entry, r.package.options, "legacy", disc.conditions, "derived_disc");
    keep_first_condition(disc);
    disc.patch = mod_package_path(r.package.directory, patch);
    // The error_code overload reports a missing or unreadable path as false instead of throwing,
    // so the failure keeps the message below. The digests and the output size are stored as
    // declared, not computed here.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(disc.patch, ec))
        refuse("derived_disc patch asset is missing: " + patch);
    return disc;
}

template <class List> bool owns_any(const List &list, const std::string &feature)
{
    for (const auto &item : list)
        if (item.feature == feature)
            return true;
    return false;
}

// A feature with a host-only plugin may contribute nothing else that
// reaches the game: only host-only plugins and local files.
bool host_only_allowed(const ModPackage &p, const std::string &feature)
{
    for (const ModPlugin &plugin : p.plugins)
        if (plugin.feature == feature && !plugin.netplay_host_only)
            return false;
    // The local files that are allowed are resources of format "file" that are not input_only; a
    // folder or a disc image already rules the feature out.
    for (const ModResource &res : p.resources)
        if (res.feature == feature && (res.format != "file" || res.input_only))
            return false;
    // Options and constraints are not tested, so a host-only feature may still have them. Derived
    // discs need no test, because plugins require explicit features and derived discs refuse them.
    return !owns_any(p.patches, feature) && !owns_any(p.overlays, feature) && !owns_any(p.requirements, feature);
}

} // namespace

void read_patches(ManifestReader &r)
{
    const toml::array *patches = entries(r.root, "patch");
    if (!patches)
        return;
    for (size_t i = 0; i < patches->size(); ++i)
        r.package.patches.push_back(read_patch(r, (*patches)[i], static_cast<int64_t>(i)));
}

void read_overlays(ManifestReader &r)
{
    if (!r.root.contains("overlay"))
        return;
    if (!r.explicit_features())
        refuse("disc overlays require explicit [[feature]] ownership");
    const toml::array &overlays = *entries(r.root, "overlay");
    for (size_t i = 0; i < overlays.size(); ++i)
        r.package.overlays.push_back(read_overlay(r, overlays[i], static_cast<int64_t>(i)));
    // An overlay key with an empty array gets this far, and such a package is not held to the
    // digest rule below.
    if (r.package.overlays.empty())
        return;
    // Overlay offsets are fixed positions on one particular disc, so a target without an exact
    // digest can't be matched to them. read_targets lets the digest be empty, which is why the
    // rule is applied here.
    for (const ModTarget &target : r.package.targets)
        if (!mod_sha256_text_valid(target.disc_sha256))
            refuse("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

void read_plugins(ManifestReader &r)
{
    if (!r.root.contains("plugin"))
        return;
    if (!r.explicit_features())
        refuse("plugins require explicit [[feature]] ownership");
    // The requirement for explicit features is tested first, so an old manifest that breaks both
    // rules is told about ownership and not about its format.
    r.gate(5, "plugins require format_version 5");
    const toml::array &plugins = *entries(r.root, "plugin");
    for (size_t i = 0; i < plugins.size(); ++i) {
        const toml::value &entry = plugins[i];
        ModPlugin plugin;
        plugin.feature = required<std::string>(entry, "feature");
        if (!find_feature(r.package, plugin.feature))
            refuse("plugin references unknown feature");
        plugin.id = required<std::string>(entry, "id");
        if (!mod_id_valid(plugin.id))
            refuse("invalid plugin id");
        plugin.order = lenient<int64_t>(entry, "order", static_cast<int64_t>(i));
        read_netplay_role(r, entry, plugin);
        read_conditions(entry, r.package.options, plugin.feature, plugin.conditions, "plugin");
        r.package.plugins.push_back(std::move(plugin));
    }
}

void read_derived_discs(ManifestReader &r)
{
    if (!r.root.contains("derived_disc"))
        return;
    if (r.explicit_features())
        refuse("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const toml::value &entry : *entries(r.root, "derived_disc"))
        r.package.derived_discs.push_back(read_derived_disc(r, entry));
}

void check_host_only_features(ManifestReader &r)
{
    ModPackage &p = r.package;
    if (p.plugins.empty())
        return;
    // One host-only plugin is enough to put its feature under the rule, and the flag is set only
    // after the rule holds. A feature with two host_only plugins and a local file gets it; adding
    // one patch to that feature refuses the whole package.
    for (ModFeature &feature : p.features) {
        bool host_only = false;
        for (const ModPlugin &plugin : p.plugins)
            host_only = host_only || (plugin.feature == feature.id && plugin.netplay_host_only);
        if (!host_only)
            continue;
        if (!host_only_allowed(p, feature.id))
            refuse("feature " + feature.id +
                   ": a netplay = \"host_only\" plugin's feature may contribute only host_only plugins and local files");
        feature.host_only = true;
    }
}

} // namespace VelmorantV4::mod_manifest
