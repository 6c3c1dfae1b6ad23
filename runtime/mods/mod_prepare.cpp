// The preparer registry and the preparation run over the selected packages.
#include "mod_prepare.h"

#include "mod_catalog.h"

#include "core/base/launch_timing.h"
#include "platform/user_folders.h"

#include <stdexcept>

namespace VelmorantV4 {

namespace {

namespace fs = std::filesystem;

using Outputs = std::map<std::string, fs::path>;

// Ends the run with the message as its error text.
[[noreturn]] void refuse(const std::string &message)
{
    // prepare_resources catches this as a std::exception and hands its text to the caller, so a
    // helper can stop the run at any depth without passing a status back.
    throw std::runtime_error(message);
}

bool targets_game(const ModPackage &package, const std::string &game_id)
{
    // A target of "*" matches whatever the game id is; a package that lists no targets falls
    // through and matches no game.
    for (const ModTarget &target : package.targets)
        if (target.game_id == "*" || target.game_id == game_id)
            return true;
    return false;
}

bool resource_applies(const ModPackage &package, const ModSelection &effective, const ModResource &resource)
{
    return conditions_match(package, effective, resource.feature, resource.conditions);
}

// The effective paths of the feature's input resources that apply.
std::map<std::string, fs::path> feature_inputs(const ModPackageManager &manager, const ModPackage &package,
                                               const ModSelection &effective, const std::string &feature_id)
{
    std::map<std::string, fs::path> inputs;
    for (const ModResource &resource : package.resources) {
        // Conditions are tested before the path is looked up, so a required input whose conditions
        // don't hold can't block the run.
        if (resource.feature != feature_id || !resource.input_only || !resource_applies(package, effective, resource))
            continue;
        fs::path path = manager.feature_resource_path(package.id, feature_id, resource.id);
        if (path.empty() && resource.required)
            refuse(package.name + ": select " + resource.label);
        // An optional input with nothing chosen is still entered, with an empty path, so the
        // preparer can tell "not chosen" from "does not apply", where the id is absent.
        inputs[resource.id] = std::move(path);
    }
    return inputs;
}

// Every output must be a declared, verified resource of the feature that
// applies; recorded into the working copy of the selections.
void record_outputs(const ModPackage &package, const ModSelection &effective, const std::string &feature_id,
                    const Outputs &outputs, std::map<std::string, ModSelection> &working)
{
    // Entries may already be written to the working copy when a later one is refused; that does no
    // harm, because prepare_resources drops the whole copy on failure.
    for (const auto &[resource_id, path] : outputs) {
        const ModResource *resource = find_resource(package, feature_id, resource_id);
        if (!resource || resource->input_only || resource->sha256.empty() ||
            !resource_applies(package, effective, *resource))
            refuse("preparer returned an undeclared or unverified output");
        // The path is stored as UTF-8 bytes on every platform, whereas path.string() would use the
        // native narrow encoding on Windows.
        const std::u8string text = path.u8string();
        working[package.id].features[feature_id].resources[resource_id] =
            std::string(reinterpret_cast<const char *>(text.data()), text.size());
    }
    // The first loop sees only what the preparer returned, so required outputs it left out need
    // this second pass over the manifest's resources.
    for (const ModResource &resource : package.resources)
        if (resource.feature == feature_id && !resource.input_only && resource.required &&
            resource_applies(package, effective, resource) && !outputs.count(resource.id))
            refuse(package.name + ": preparer omitted " + resource.label);
}

// Apart from the flag it holds only references to locals and arguments of prepare_resources, so it
// must not outlive that call.
struct PrepareRun {
    const ModPackageManager &manager;
    const std::map<std::string, ModSelection> &effective;
    std::map<std::string, ModSelection> &working;
    const fs::path &disc_path;
    const fs::path &imports_dir;
    bool use_secondary;
    const ModPrepareProgress &progress;
};

void prepare_feature(const PrepareRun &run, const ModPackage &package, const ModFeature &feature)
{
    // Read from the snapshot taken at the start, not from the working copy, so outputs recorded
    // for one feature don't alter the conditions of the next one in the same run.
    const ModSelection &effective = stored_or_default(run.effective, package.id);
    if (!feature_on(feature, effective))
        return;
    const auto preparer = media_preparers().find(package.prepare);
    if (preparer == media_preparers().end())
        refuse(package.name + ": media preparer is not installed");
    if (run.progress && !run.progress(-1.0f, "Preparing " + feature.name))
        refuse("Preparation canceled.");
    ModPrepareContext context;
    context.package = &package;
    context.feature_id = feature.id;
    context.disc_path = run.disc_path;
    context.imports_dir = run.imports_dir;
    context.base_dir = run.manager.root.parent_path();
    context.inputs = feature_inputs(run.manager, package, effective, feature.id);
    context.progress = run.progress;
    const ModPreparerFunction &function = run.use_secondary ? preparer->second.secondary : preparer->second.primary;
    Outputs outputs;
    std::string error;
    {
        HostLaunchTimingScope scope(HOST_LAUNCH_MEDIA_PROVIDER, package.id.c_str(), feature.id.c_str());
        // The empty test must come first: the secondary function may be unset, and calling an
        // empty std::function throws.
        if (!function || !function(context, outputs, error))
            refuse(package.name + ": " + error);
        // Reached only on success; a refusal leaves the block by exception with the scope not
        // marked ok.
        scope.set_ok();
    }
    record_outputs(package, effective, feature.id, outputs, run.working);
}

} // namespace

fs::path mod_imports_folder()
{
    // The empty case is passed on as it is, since appending to an empty path would give the
    // relative path "imports" in the working directory.
    const fs::path data = psx::user_data_folder();
    return data.empty() ? data : data / "imports";
}

std::map<std::string, MediaPreparer> &media_preparers()
{
    // A function-local static is built on first use, so registering from another file's static
    // initializer works whatever the initialization order.
    static std::map<std::string, MediaPreparer> preparers;
    return preparers;
}

bool mod_register_media_preparer(const std::string &id, ModPreparerFunction primary, ModPreparerFunction secondary)
{
    if (!mod_id_valid(id) || !primary)
        return false;
    // emplace never overwrites: the first preparer under an id stays, and a second attempt returns
    // false.
    return media_preparers().emplace(id, MediaPreparer{std::move(primary), std::move(secondary)}).second;
}

void mod_clear_media_preparers_for_tests()
{
    // Must not run during a preparation, because prepare_feature holds an iterator into this map
    // while the preparer works.
    media_preparers().clear();
}

bool ModPackageManager::prepare_resources(const std::string &game_id, const fs::path &disc_path,
                                          const fs::path &imports_dir, std::string *error, bool use_secondary,
                                          const ModPrepareProgress &progress)
{
    const std::map<std::string, ModSelection> effective = effective_selections();
    // All outputs go into this copy, so the stored selections change either completely or not at
    // all.
    std::map<std::string, ModSelection> working = selections;
    const PrepareRun run{*this, effective, working, disc_path, imports_dir, use_secondary, progress};
    try {
        for (const auto &[package_id, versions] : catalog) {
            const ModPackage *package = selected_package(package_id);
            if (!package || package->prepare.empty() || !targets_game(*package, game_id))
                continue;
            for (const ModFeature &feature : package->features)
                prepare_feature(run, *package, feature);
        }
    } catch (const std::exception &e) {
        // Covers exceptions thrown by a preparer itself as well as refusals; the error pointer may
        // be null.
        if (error)
            *error = e.what();
        return false;
    }
    // This is the last chance to cancel: the stored selections are still untouched, so returning
    // here discards every recorded output.
    if (progress && !progress(-1.0f, "Verifying prepared content")) {
        if (error)
            *error = "Preparation canceled.";
        return false;
    }
    selections = std::move(working);
    return true;
}

} // namespace VelmorantV4
