// The test mod provider (see the header).
#include "fake_mod_provider.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace fake_mod {

// The script a test writes and the record of what was called, shared by every callback. The latch
// part of it lets a test hold a commit on another thread.
State g;

namespace {

// The array size is deduced from the record field, so long text is cut to fit with its terminator,
// and null becomes an empty string.
template <size_t N> void put(char (&dst)[N], const char *src)
{
    std::snprintf(dst, N, "%s", src ? src : "");
}

// Covers three kinds of failure a caller has to survive: an exception with a message, one with an
// empty message, and a thrown int that a handler for std::exception does not catch.
void maybe_throw(Throw t)
{
    switch (t) {
    case Throw::Standard:
        throw std::runtime_error("the provider broke");
    case Throw::StandardEmpty:
        throw std::runtime_error("");
    case Throw::Other:
        throw 7;
    case Throw::None:
        break;
    }
}

void log(const std::string &call)
{
    // The mutex is also the one behind the commit latch and is not recursive, so log must not be
    // called while the latch is held.
    std::lock_guard<std::mutex> lock(g.latch);
    g.calls.push_back(call);
}

// The first package with the id wins. The pointer leads into g.packages and lasts until that
// vector changes.
Package *find(const char *id)
{
    for (Package &p : g.packages)
        if (std::strcmp(p.record.id, id) == 0)
            return &p;
    return nullptr;
}

// The call is logged before the answer is chosen, so a refused change is in g.calls as well. The
// callbacks that merely return this result leave the scripted packages as they were.
int changed(const std::string &call)
{
    log(call);
    return g.refuse ? 0 : 1;
}

int package_count(void *)
{
    return static_cast<int>(g.packages.size());
}

// As in the other getters, an index outside the list answers 0 and leaves out untouched.
int package_get(void *, int i, KestalLauncherCModPackage *out)
{
    if (i < 0 || i >= package_count(nullptr))
        return 0;
    *out = g.packages[i].record;
    return 1;
}

int option_get(void *, const char *pkg, int i, KestalLauncherCModOption *out)
{
    Package *p = find(pkg);
    if (!p || i < 0 || i >= static_cast<int>(p->options.size()))
        return 0;
    *out = p->options[i].record;
    return 1;
}

int choice_get(void *, const char *pkg, const char *opt, int i, KestalLauncherCModChoice *out)
{
    Package *p = find(pkg);
    if (!p)
        return 0;
    // Id and index are tested together, so an index past the choices of the matching option runs
    // on to the 0 at the end.
    for (Option &o : p->options)
        if (std::strcmp(o.record.id, opt) == 0 && i >= 0 && i < static_cast<int>(o.choices.size())) {
            *out = o.choices[i];
            return 1;
        }
    return 0;
}

int version_count(void *, const char *pkg)
{
    Package *p = find(pkg);
    return p ? static_cast<int>(p->versions.size()) : 0;
}

int version_get(void *, const char *pkg, int i, KestalLauncherCModVersion *out)
{
    Package *p = find(pkg);
    if (!p || i < 0 || i >= static_cast<int>(p->versions.size()))
        return 0;
    *out = p->versions[i];
    return 1;
}

int install(void *, const char *path)
{
    return changed(std::string("install:") + path);
}

int remove(void *, const char *pkg, const char *version)
{
    return changed(std::string("remove:") + pkg + ":" + version);
}

int enable(void *, const char *pkg, int on)
{
    // Calls are logged as the name and the arguments joined by colons: switching package a on
    // gives enable:a:1.
    return changed(std::string("enable:") + pkg + ":" + std::to_string(on));
}

int select(void *, const char *pkg, const char *version)
{
    return changed(std::string("select:") + pkg + ":" + version);
}

int set_option(void *, const char *pkg, const char *opt, const char *value)
{
    return changed(std::string("set_option:") + pkg + ":" + opt + ":" + value);
}

// The count and path are stored before the throw, so a test can still see a commit that threw.
int commit(void *, const char *path)
{
    ++g.commit_calls;
    g.committed_path = path;
    maybe_throw(g.commit_throws);
    return g.commit_result;
}

// The null answer lets a test check a caller against a provider that has no error text to give.
const char *error(void *)
{
    return g.null_error_text ? nullptr : g.error.c_str();
}

int feature_count(void *)
{
    return static_cast<int>(g.features.size());
}

int feature_get(void *, int i, KestalLauncherCModFeature *out)
{
    if (i < 0 || i >= feature_count(nullptr))
        return 0;
    *out = g.features[i];
    return 1;
}

// Answers 0 for every index, so features of this provider show no options.
int feature_option_get(void *, const char *, const char *, int, KestalLauncherCModOption *)
{
    return 0;
}

int feature_enable(void *, const char *pkg, const char *feature, int on)
{
    // changed stands first so that the call is logged even when this one feature is set to refuse.
    // An empty refuse_feature refuses none.
    if (!changed(std::string("feature_enable:") + pkg + ":" + feature + ":" + std::to_string(on)) ||
        (!g.refuse_feature.empty() && g.refuse_feature == feature))
        return 0;
    for (KestalLauncherCModFeature &f : g.features)
        if (std::strcmp(f.package_id, pkg) == 0 && std::strcmp(f.feature_id, feature) == 0)
            f.enabled = on;
    return 1;
}

int feature_set_quick(void *, const char *pkg, const char *feature, int shown)
{
    return changed(std::string("feature_set_quick:") + pkg + ":" + feature + ":" + std::to_string(shown));
}

std::vector<Resource *> resources_of(const char *pkg, const char *feature)
{
    std::vector<Resource *> out;
    for (Resource &r : g.resources)
        if (r.package_id == pkg && r.feature_id == feature)
            out.push_back(&r);
    return out;
}

int feature_resource_count(void *, const char *pkg, const char *feature)
{
    return static_cast<int>(resources_of(pkg, feature).size());
}

int feature_resource_get(void *, const char *pkg, const char *feature, int i, KestalLauncherCModResource *out)
{
    const std::vector<Resource *> list = resources_of(pkg, feature);
    if (i < 0 || i >= static_cast<int>(list.size()))
        return 0;
    *out = list[i]->record;
    return 1;
}

int feature_resource_set_path(void *, const char *pkg, const char *feature, const char *id, const char *path)
{
    // The refused path is compared in full, and the attempt is logged either way.
    if (!changed(std::string("set_path:") + pkg + ":" + feature + ":" + id + ":" + path) || (!g.refuse_path.empty() && g.refuse_path == path))
        return 0;
    for (Resource *r : resources_of(pkg, feature))
        if (std::strcmp(r->record.id, id) == 0)
            put(r->record.path, path);
    // Answers 1 even if no resource has the id; the log then holds the call but no record has
    // changed.
    return 1;
}

std::vector<Diagnostic *> diagnostics_of(const char *pkg, const char *feature)
{
    std::vector<Diagnostic *> out;
    for (Diagnostic &d : g.diagnostics)
        if (d.package_id == pkg && d.feature_id == feature)
            out.push_back(&d);
    return out;
}

int diagnostic_count(void *, const char *pkg, const char *feature)
{
    return static_cast<int>(diagnostics_of(pkg, feature).size());
}

int diagnostic_get(void *, const char *pkg, const char *feature, int i, KestalLauncherCModDiagnostic *out)
{
    const std::vector<Diagnostic *> list = diagnostics_of(pkg, feature);
    if (i < 0 || i >= static_cast<int>(list.size()))
        return 0;
    *out = list[i]->record;
    return 1;
}

int feature_set_option(void *, const char *pkg, const char *feature, const char *opt, const char *value)
{
    return changed(std::string("feature_set_option:") + pkg + ":" + feature + ":" + opt + ":" + value);
}

int load_error_count(void *)
{
    return static_cast<int>(g.load_errors.size());
}

int load_error_get(void *, int i, KestalLauncherCModDiagnostic *out)
{
    if (i < 0 || i >= load_error_count(nullptr))
        return 0;
    *out = g.load_errors[i];
    return 1;
}

// Ignores the path and answers from the script. The call is counted before a throw, so a failing
// prepare can be counted too.
int prepare_needed(void *, const char *)
{
    ++g.prepare_calls;
    maybe_throw(g.prepare_throws);
    return g.prepare_result;
}

// Hands back the scripted pointer as it is; a test changes g.stamp to make the selection look
// different.
void *selection_generation(void *)
{
    ++g.stamp_calls;
    maybe_throw(g.stamp_throws);
    return g.stamp;
}

// Runs in four steps: the scripted reports, the latch, a last report, then the throw or result. A
// test can hold it at the latch, ask for a cancel from another thread and let it go on.
int commit_with_progress(void *, const char *path, KestalModCommitProgressFn report, void *ctx)
{
    ++g.commit_calls;
    g.committed_path = path;
    bool stopped = false;
    for (const auto &[fraction, message] : g.reports) {
        const int answer = report(ctx, fraction, message);
        g.report_answers.push_back(answer);
        // An answer of 0 asks to stop. It is remembered, but the remaining reports are still sent,
        // so report_answers gets an entry for each of them.
        stopped = stopped || answer == 0;
    }
    std::unique_lock<std::mutex> lock(g.latch);
    // Set even when the commit is not held, so wait_entered works in both cases.
    g.entered = true;
    // Both sides wait on one condition variable for different flags, which is why everyone is
    // woken and checks a flag again.
    g.latch_changed.notify_all();
    if (g.hold)
        g.latch_changed.wait(lock, [] { return g.released; });
    // Unlocked before the callback below, which could otherwise deadlock if it touched the latch
    // or the log.
    lock.unlock();
    // A report after the release sees a cancel asked for meanwhile.
    const int last = report(ctx, 1.0f, "done");
    // Two scripted reports therefore leave three answers, the last one belonging to this closing
    // report.
    g.report_answers.push_back(last);
    // A scripted throw comes before the cancel check, so it wins even if a report answered 0.
    maybe_throw(g.commit_throws);
    return stopped || last == 0 ? 0 : g.commit_result;
}

} // namespace

// Must not run while a commit is held: clearing released would leave that thread waiting for
// another release.
void reset()
{
    std::lock_guard<std::mutex> lock(g.latch);
    // Only the Script part is assigned, because a mutex and a condition variable cannot be. The
    // latch flags are therefore cleared by hand below.
    static_cast<Script &>(g) = Script{};
    g.hold = g.entered = g.released = false;
}

// A provider with packages alone. The value-initialised table leaves the feature, diagnostic and
// progress callbacks null, so a test can see how the caller does without them.
KestalLauncherCModProvider package_table()
{
    KestalLauncherCModProvider p{};
    p.package_count = package_count;
    p.package_get = package_get;
    p.option_get = option_get;
    p.choice_get = choice_get;
    p.version_count = version_count;
    p.version_get = version_get;
    p.install = install;
    p.remove = remove;
    p.enable = enable;
    p.select = select;
    p.set_option = set_option;
    p.commit = commit;
    p.error = error;
    return p;
}

// The package table with the optional callbacks filled in. commit stays set beside
// commit_with_progress, and both count into commit_calls.
KestalLauncherCModProvider table()
{
    KestalLauncherCModProvider p = package_table();
    p.feature_count = feature_count;
    p.feature_get = feature_get;
    p.feature_option_get = feature_option_get;
    p.feature_enable = feature_enable;
    p.feature_set_option = feature_set_option;
    p.feature_set_quick = feature_set_quick;
    p.feature_resource_count = feature_resource_count;
    p.feature_resource_get = feature_resource_get;
    p.feature_resource_set_path = feature_resource_set_path;
    p.diagnostic_count = diagnostic_count;
    p.diagnostic_get = diagnostic_get;
    p.load_error_count = load_error_count;
    p.load_error_get = load_error_get;
    p.prepare_before_commit = 1;
    p.prepare_needed = prepare_needed;
    p.selection_generation = selection_generation;
    p.commit_with_progress = commit_with_progress;
    return p;
}

KestalLauncherCModFeature feature(const char *package_id, const char *feature_id, const char *name,
                                  const char *group, int enabled)
{
    // Fields without a parameter stay zero. The record is returned by value and has no effect
    // until a test adds it to g.features.
    KestalLauncherCModFeature f{};
    put(f.package_id, package_id);
    put(f.feature_id, feature_id);
    put(f.feature_name, name);
    put(f.group, group);
    f.enabled = enabled;
    return f;
}

// Leaves the path to the caller or to feature_resource_set_path. Package and feature id are kept
// beside the record because resources_of filters by them.
Resource resource(const char *package_id, const char *feature_id, const char *id, const char *label, int required,
                  const char *kind)
{
    Resource r;
    r.package_id = package_id;
    r.feature_id = feature_id;
    put(r.record.id, id);
    put(r.record.label, label);
    put(r.record.kind, kind);
    r.record.required = required;
    return r;
}

Package package(const char *id, const char *name, const char *version, const char *author)
{
    Package p;
    put(p.record.id, id);
    put(p.record.name, name);
    put(p.record.version, version);
    put(p.record.author, author);
    return p;
}

// Sets no choices; a test adds them to the returned option, where choice_get looks them up.
Option option(const char *id, const char *label, int type, const char *value, const char *group)
{
    Option o;
    put(o.record.id, id);
    put(o.record.label, label);
    put(o.record.value, value);
    put(o.record.group, group);
    o.record.type = type;
    return o;
}

// Works before or after the commit reaches its wait, as the flag stays set. A later commit passes
// straight through until the flag is cleared again.
void release_latch()
{
    std::lock_guard<std::mutex> lock(g.latch);
    g.released = true;
    g.latch_changed.notify_all();
}

// Returns at once if a commit has already come to the latch, and false when the time runs out.
// entered also stays set after that commit ends, so a reset is needed before waiting for another
// one.
bool wait_entered(int ms)
{
    std::unique_lock<std::mutex> lock(g.latch);
    return g.latch_changed.wait_for(lock, std::chrono::milliseconds(ms), [] { return g.entered; });
}

} // namespace fake_mod
