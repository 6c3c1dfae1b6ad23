// Plan assembly: each active package, in dependency order, contributes its
// derived disc and guarded writes (from its manifest patches or a built-in
// resolver), its disc overlays, its trusted plugins and its resolved
// resources. Contributions of different packages are not compared here.
// A failing entry adds one error and nothing else; the rest goes on.
#include "mod_resolve_steps.h"

#include "plugin_registry.h"

#include "devices/checksum/psx_checksum.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace VelmorantV4::mod_resolve {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Bytes to place at an offset of a write's window.
struct Part {
    // Relative to the start of the write's window, not to the target: replace_from and sparse test
    // it against the guard's size.
    uint64_t offset;
    Bytes bytes;
};

// The option's value plus the addend, when it parses canonically, does not
// overflow and fits the encoding (negative values never do).
bool encodable(const std::string &text, int64_t addend, ModValueEncoding encoding, uint64_t &out)
{
    // out is written only on success, so a caller may keep its own starting value. If the
    // encoding's maximum is 255, the text "250" with addend 5 gives 255 and passes, while addend 6
    // gives 256 and is refused. The sign test must come before the cast, which would turn -1 into
    // a huge unsigned number.
    int64_t value = 0, sum = 0;
    if (!parse_canonical_int64(text, value) || __builtin_add_overflow(value, addend, &sum) || sum < 0 ||
        uint64_t(sum) > mod_value_encoding_max(encoding))
        return false;
    out = uint64_t(sum);
    return true;
}

// Bytes above width are dropped without notice, so the caller must have checked the range first,
// as encodable does. Value 0x1234 with width 2 gives 34 12.
Bytes little_endian(uint64_t value, unsigned width)
{
    Bytes bytes(width);
    for (unsigned i = 0; i < width; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    return bytes;
}

// A LUI/ORI pair takes the upper half as the first immediate and the lower
// half as the second, four bytes on; the other encodings are one piece.
std::vector<Part> encoded_parts(ModValueEncoding encoding, uint64_t value, uint64_t offset)
{
    // The halves are split plainly because ORI zero-extends its immediate, so the upper half needs
    // no carry correction. Value 0x80108000 at offset 0 gives 10 80 at 0 and 00 80 at 4; the two
    // opcode bytes between them are not part of either piece.
    if (encoding == ModValueEncoding::mips_lui_ori_u32)
        return {{offset, little_endian(value >> 16, 2)}, {offset + 4, little_endian(value & 0xFFFF, 2)}};
    return {{offset, little_endian(value, mod_value_encoding_width(encoding))}};
}

// The offset is tested first so that the subtraction cannot wrap, and no sum is formed that could
// overflow. In a window of 8, two bytes at offset 6 fit and three do not; an empty piece at offset
// 8 still fits.
bool inside(uint64_t offset, const Bytes &bytes, const Bytes &window)
{
    return offset <= window.size() && bytes.size() <= window.size() - offset;
}

// A piece that does not lie wholly inside the guard counts as different, and the guard is then not
// read at all.
bool equals_guard(uint64_t offset, const Bytes &bytes, const Bytes &expected)
{
    return inside(offset, bytes, expected) &&
           std::equal(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset));
}

bool integer_predicate_holds(int64_t value, ModIntegerPredicateOp op, int64_t operand)
{
    switch (op) {
    case ModIntegerPredicateOp::eq:
        return value == operand;
    case ModIntegerPredicateOp::ne:
        return value != operand;
    case ModIntegerPredicateOp::lt:
        return value < operand;
    case ModIntegerPredicateOp::le:
        return value <= operand;
    case ModIntegerPredicateOp::gt:
        return value > operand;
    case ModIntegerPredicateOp::ge:
        return value >= operand;
    }
    // Reached only for an operator value outside the listed ones; such a predicate does not hold.
    return false;
}

// Whether the bytes' SHA-256 in lower-case hex is sha256.
bool digest_is(const Bytes &bytes, const std::string &sha256)
{
    uint8_t digest[32];
    char hex[65];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    psx_sha256_hex(digest, hex);
    // The length test guards the memcmp, which would otherwise read past a shorter string. The
    // comparison is by character, so a digest written in upper case does not match.
    return sha256.size() == 64 && std::memcmp(hex, sha256.data(), 64) == 0;
}

// Entries sorted stably by their order key, manifest order among equals.
template <class Entry> void sort_by_order(std::vector<const Entry *> &entries)
{
    // Pointers are sorted, so the manifest's own entries stay where they are. Orders 2, 1, 1
    // become the two 1s as the manifest lists them, then the 2. The is_sorted test spares the
    // sort, and the buffer it may need, when the manifest is already in order.
    const auto by_order = [](const Entry *a, const Entry *b) { return a->order < b->order; };
    if (!std::is_sorted(entries.begin(), entries.end(), by_order))
        std::stable_sort(entries.begin(), entries.end(), by_order);
}

// One package's assembly: its selection and its cache of loaded resources.
struct PackageAssembly {
    // The first five members are filled by position in assemble, so their order matters. The
    // references must outlive the object, which lives for one turn of that loop.
    Run &run;
    const std::string &id;
    const ModPackage &package;
    const ModSelection &sel;
    // Keyed by feature and resource id, because an id is looked up within its feature. Overlays
    // that slice one resource and the resource's own entry share a single load. Failed loads are
    // not kept, so each user of a broken resource tries again and reports its own error.
    std::map<std::pair<std::string, std::string>, ModMediaBytes> loaded;

    // The list belongs to the whole run, not to this package, which is why fail puts the package
    // id in front of each message.
    std::vector<std::string> &errors() { return run.result.errors; }
    void fail(const std::string &feature, const std::string &message) { errors().push_back(id + "/" + feature + ": " + message); }

    // An entry counts when its feature exists and is on and its conditions
    // hold. Entries of one feature mostly follow each other: the last
    // feature asked about is remembered.
    const std::string *last_feature = nullptr;
    bool last_feature_on = false;

    // The remembered pointer refers to the caller's string, so that string must outlive the next
    // call; callers pass names held in the package's entries, not temporaries. The answer stays
    // valid because package and selection do not change during assembly.
    bool feature_exists_and_on(const std::string &feature)
    {
        if (!last_feature || *last_feature != feature) {
            const ModFeature *owner = find_feature(package, feature);
            last_feature = &feature;
            last_feature_on = owner && feature_on(*owner, sel);
        }
        return last_feature_on;
    }
    bool applies(const std::string &feature, const ModConditions &conditions)
    {
        return feature_exists_and_on(feature) && conditions_match(package, sel, feature, conditions);
    }
    std::string value_of(const std::string &feature, const std::string &option) const
    {
        return effective_option_value(package, sel, feature, option);
    }

    // A verified resource's bytes, loaded at most once for the package.
    bool load_resource_bytes(const ModResource &resource, ModMediaBytes &out, std::string &reason)
    {
        const auto key = std::make_pair(resource.feature, resource.id);
        const auto cached = loaded.find(key);
        if (cached != loaded.end()) {
            out = cached->second;
            return true;
        }
        const fs::path path = effective_resource_path(package, sel, resource.feature, resource.id, {});
        if (!load_mod_media(path, resource.format, resource.size, resource.sha256, out, &reason))
            return false;
        loaded.emplace(key, out);
        return true;
    }

    void derived_discs()
    {
        // This looks at the first feature alone and at the selection as a whole, so it does not go
        // through applies. The conditions are still evaluated under the feature name "legacy".
        if (package.features.empty() || !package.features.front().legacy || !sel.enabled)
            return;
        for (const ModDerivedDisc &d : package.derived_discs)
            if (conditions_match(package, sel, "legacy", d.conditions))
                run.result.derived_discs.push_back({d.kind, d.patch, d.patch_sha256, d.output_size, d.output_sha256, id});
    }

    bool selected(const ModPatch &patch)
    {
        if (!applies(patch.feature, patch.conditions))
            return false;
        int64_t value = 0;
        // An option value that does not parse leaves the patch out without an error, just like a
        // predicate that fails. With operator ge and operand 3, the value "2" skips the patch and
        // "3" selects it.
        return !patch.has_when_integer ||
               (parse_canonical_int64(value_of(patch.feature, patch.when_integer_option), value) &&
                integer_predicate_holds(value, patch.when_integer_op, patch.when_integer_value));
    }

    // replace_from: the option's encoded value stored into a copy of the guard.
    bool replace_from(const ModPatch &patch, ModResolution::Write &write)
    {
        const std::string value = value_of(patch.feature, patch.replace_from_option);
        const ModOption *option = find_option(package, patch.feature, patch.replace_from_option);
        // The comparison is between texts, before any encoding, and leaves quietly: a default
        // value is no error.
        if (patch.omit_when_default && option && value == option->default_value)
            return false;
        uint64_t encoded = 0;
        // For a LUI/ORI pair the window starts at the first immediate, so replace_from_offset is
        // not used and the guard must reach at least offset 6.
        const uint64_t at = patch.encoding == ModValueEncoding::mips_lui_ori_u32 ? 0 : patch.replace_from_offset;
        std::vector<Part> parts;
        if (encodable(value, patch.addend, patch.encoding, encoded))
            parts = encoded_parts(patch.encoding, encoded, at);
        const auto fits = [&](const Part &p) { return inside(p.offset, p.bytes, patch.expected); };
        // parts is still empty when encoding failed, and all_of is true for an empty list, hence
        // the separate test. Both checks must pass before the copy below, which writes into a
        // buffer exactly as long as the guard.
        if (parts.empty() || !std::all_of(parts.begin(), parts.end(), fits)) {
            fail(patch.feature, "could not encode replace_from option " + patch.replace_from_option);
            return false;
        }
        write.bytes = patch.expected;
        for (const Part &p : parts)
            std::copy(p.bytes.begin(), p.bytes.end(), write.bytes.begin() + p.offset);
        // Without omit_when_default, a result equal to the guard would change nothing and is
        // dropped by the caller.
        return write.bytes != patch.expected || patch.omit_when_default;
    }

    // fields: the parts that differ from the guard, ascending by offset.
    bool sparse(const ModPatch &patch, ModResolution::Write &write)
    {
        write.fields.reserve(patch.fields.size());
        for (const ModPatchField &field : patch.fields) {
            uint64_t encoded = 0;
            // A field with literal bytes ignores its option. With guard 01 02 03 04, a field 02 at
            // offset 1 is left out, while 09 at offset 2 is kept as a field of one byte.
            if (!field.replace.empty()) {
                if (!equals_guard(field.offset, field.replace, patch.expected))
                    write.fields.push_back({field.offset, field.replace});
                continue;
            }
            // One bad field gives up the whole patch: returning false makes the caller remove the
            // write together with the fields gathered so far.
            if (!encodable(value_of(patch.feature, field.option), field.addend, field.encoding, encoded)) {
                fail(patch.feature, "could not encode sparse field option " + field.option);
                return false;
            }
            // The halves of a LUI/ORI pair are judged separately, so a value that changes just the
            // lower half yields one field, at offset + 4.
            for (Part &p : encoded_parts(field.encoding, encoded, field.offset))
                if (!equals_guard(p.offset, p.bytes, patch.expected))
                    write.fields.push_back({p.offset, std::move(p.bytes)});
        }
        const auto by_offset = [](const auto &a, const auto &b) { return a.offset < b.offset; };
        if (!std::is_sorted(write.fields.begin(), write.fields.end(), by_offset))
            std::stable_sort(write.fields.begin(), write.fields.end(), by_offset);
        // No differing field means nothing to write, so the patch is dropped without an error.
        return !write.fields.empty();
    }

    void declarative_writes()
    {
        derived_discs();
        std::vector<const ModPatch *> patches;
        patches.reserve(package.patches.size());
        for (const ModPatch &patch : package.patches)
            if (selected(patch))
                patches.push_back(&patch);
        sort_by_order(patches);
        std::vector<ModResolution::Write> &writes = run.result.writes;
        for (const ModPatch *patch : patches) {
            // The entry is filled in place to avoid moving it later. The reference stays good for
            // this turn because the helpers below add nothing to writes; code that did so could
            // move the entry or make pop_back remove the wrong one.
            ModResolution::Write &write = writes.emplace_back(); // taken back unless kept
            write.target = patch->target;
            write.address = patch->offset;
            write.expected = patch->expected;
            write.package_id = id;
            write.feature_id = patch->feature;
            bool keep = true;
            // If a patch carries several forms, the replace_from option wins over fields, and
            // fields win over plain replacement bytes. Plain bytes are kept even when they equal
            // the guard.
            if (!patch->replace_from_option.empty())
                keep = replace_from(*patch, write);
            else if (!patch->fields.empty())
                keep = sparse(*patch, write);
            else
                write.bytes = patch->replace;
            if (!keep)
                writes.pop_back();
        }
    }

    void builtin_writes(const std::string &resolver_id)
    {
        const ModBuiltinResolver *resolver = mod_find_builtin_resolver(resolver_id);
        // The context points at the run's active packages and selections, so a resolver can take
        // other packages into account. It appends straight to the shared write and error lists.
        const ModBuiltinResolverContext context{&run.active, &run.selections};
        if (resolver && !(*resolver)(package, sel, context, run.result.writes, errors()) && errors().empty())
            errors().push_back(id + ": built-in resolver failed");
    }

    bool when_feature_holds(const ModOverlay &overlay) const
    {
        if (!overlay.has_when_feature)
            return true;
        // A package that is not active, or that lacks the feature, counts as having it off. An
        // overlay that asks for the feature to be off therefore applies when the other package is
        // absent.
        bool on = false;
        const auto other = run.active.find(overlay.when_feature_package);
        if (other != run.active.end())
            if (const ModFeature *feature = find_feature(*other->second, overlay.when_feature_id))
                on = feature_on(*feature, stored_or_default(run.selections, other->first));
        return on == overlay.when_feature_enabled;
    }

    // The overlay's bytes: a slice of its verified resource, or its file.
    bool payload_of(const ModOverlay &overlay, Bytes &payload, std::string &reason)
    {
        if (overlay.resource.empty())
            return read_file(overlay.file, payload, &reason);
        // The resource's own conditions and its input_only mark are not consulted here, so an
        // overlay can draw on a resource that resources() does not publish.
        const ModResource *resource = find_resource(package, overlay.feature, overlay.resource);
        ModMediaBytes bytes;
        // The offset is tested before the subtraction, which could wrap otherwise. From a resource
        // of 100 bytes, offset 90 with size 10 is accepted and size 11 is refused. A missing
        // resource or bad range leaves reason empty, and overlays() then supplies a general
        // message.
        if (!resource || !load_resource_bytes(*resource, bytes, reason) || overlay.resource_offset > bytes->size() ||
            overlay.size > bytes->size() - overlay.resource_offset)
            return false;
        const auto from = bytes->begin() + static_cast<ptrdiff_t>(overlay.resource_offset);
        payload.assign(from, from + static_cast<ptrdiff_t>(overlay.size));
        return true;
    }

    // Holds only for a package that has prepare entries. It drops every resource of that package
    // and the overlays cut from them; overlays with a file of their own still apply.
    bool skips_prepared_media() const { return run.skip_prepared_media && !package.prepare.empty(); }

    void overlays()
    {
        std::vector<const ModOverlay *> chosen;
        chosen.reserve(package.overlays.size());
        for (const ModOverlay &overlay : package.overlays)
            if (!(skips_prepared_media() && !overlay.resource.empty()) &&
                applies(overlay.feature, overlay.conditions) && when_feature_holds(overlay))
                chosen.push_back(&overlay);
        sort_by_order(chosen);
        for (const ModOverlay *overlay : chosen) {
            Bytes payload;
            std::string reason;
            if (!payload_of(*overlay, payload, reason)) {
                fail(overlay->feature, reason.empty() ? "overlay resource is unavailable or out of bounds" : reason);
                continue;
            }
            // For a slice, size and digest describe the slice and not the whole resource. The
            // check has to precede the push below, which moves the payload away.
            if (payload.size() != overlay->size || !digest_is(payload, overlay->sha256)) {
                fail(overlay->feature, "overlay payload changed after installation");
                continue;
            }
            run.result.overlays.push_back({overlay->target, overlay->offset, std::move(payload), overlay->sha256,
                                           overlay->expected_sha256, id, overlay->feature});
        }
    }

    void plugins()
    {
        std::vector<const ModPlugin *> chosen;
        chosen.reserve(package.plugins.size());
        for (const ModPlugin &plugin : package.plugins)
            if (applies(plugin.feature, plugin.conditions))
                chosen.push_back(&plugin);
        sort_by_order(chosen);
        for (const ModPlugin *p : chosen) {
            // Registration is checked now, so a missing plugin shows up as an error of its feature
            // and not as an entry in the result.
            if (mod_plugin_registered(p->id))
                run.result.plugins.push_back({p->id, id, p->feature, p->netplay_local_view, p->netplay_input,
                                              p->netplay_host_output, p->netplay_host_only});
            else
                fail(p->feature, "trusted plugin is unavailable: " + p->id);
        }
    }

    void resources()
    {
        if (skips_prepared_media())
            return;
        for (const ModResource &r : package.resources) {
            if (r.input_only || !applies(r.feature, r.conditions))
                continue;
            fs::path path = effective_resource_path(package, sel, r.feature, r.id,
                                                    run.manager.generated_resource_default(id, r.feature, r.id));
            // No path for an optional resource is a normal state and passes in silence.
            if (path.empty()) {
                if (r.required)
                    fail(r.feature, "required resource not selected: " + r.id);
                continue;
            }
            ModResolution::Resource resolved{id, r.feature, r.id, std::move(path), r.format, r.sha256, nullptr};
            std::string reason;
            // Bytes are loaded only when the manifest gives a digest to check them against;
            // otherwise the entry carries its path and a null bytes member.
            if (!r.sha256.empty() && !load_resource_bytes(r, resolved.bytes, reason)) {
                fail(r.feature, r.id + ": " + reason);
                continue;
            }
            run.result.resources.push_back(std::move(resolved));
        }
    }

    void contribute()
    {
        // The prefix must stay a char array: sizeof counts its terminator, hence the minus one,
        // and on a pointer it would give the wrong length. A resolver name of neither kind yields
        // no writes, but the other contributions still follow.
        if (package.resolver == "declarative")
            declarative_writes();
        else if (package.resolver.rfind(kBuiltinResolverPrefix, 0) == 0)
            builtin_writes(package.resolver.substr(sizeof kBuiltinResolverPrefix - 1));
        overlays();
        plugins();
        resources();
    }
};

} // namespace

void assemble(Run &run)
{
    size_t patches = 0, overlays = 0;
    for (const ModPackage *package : run.result.packages) {
        patches += package->patches.size();
        overlays += package->overlays.size();
    }
    // A declarative patch yields one write or none. Built-in resolvers may add more, in which case
    // the vector simply grows.
    run.result.writes.reserve(patches); // what declarative packages make at most
    run.result.overlays.reserve(overlays);
    for (const ModPackage *package : run.result.packages) {
        PackageAssembly assembly{run, package->id, *package, stored_or_default(run.selections, package->id), {}};
        assembly.contribute();
    }
}

} // namespace VelmorantV4::mod_resolve
