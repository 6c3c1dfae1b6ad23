// A mod provider table for the launcher's mod screens: packages with their
// options, choices and versions, failed packages, and a commit road that a
// test scripts (results, exceptions, a progress-aware commit held on a
// latch). Every call is logged; reset() brings it back to an empty state.
#pragma once

#include "launcher_records.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace fake_mod {

enum class Throw { None, Standard, StandardEmpty, Other };

struct Option {
    KestalLauncherCModOption record{};
    std::vector<KestalLauncherCModChoice> choices;
};

struct Package {
    KestalLauncherCModPackage record{};
    std::vector<Option> options;
    std::vector<KestalLauncherCModVersion> versions;
};

// A file or folder a feature needs.
struct Resource {
    std::string package_id, feature_id;
    KestalLauncherCModResource record{};
};

// A validation message of a feature.
struct Diagnostic {
    std::string package_id, feature_id;
    KestalLauncherCModDiagnostic record{};
};

struct Script {
    std::vector<Package> packages;
    std::vector<KestalLauncherCModFeature> features; // an accepted enable changes the record
    std::vector<Resource> resources;                 // an accepted path becomes the selection
    std::vector<Diagnostic> diagnostics;
    std::string refuse_feature; // enabling or disabling this feature id answers 0
    std::string refuse_path;    // setting this path answers 0
    std::vector<KestalLauncherCModDiagnostic> load_errors;
    std::string error;            // what error() answers
    bool null_error_text = false; // error() answers null
    bool refuse = false;          // every change answers 0
    std::vector<std::string> calls;

    // The commit road.
    int commit_result = 1;
    Throw commit_throws = Throw::None;
    int prepare_result = 0;
    Throw prepare_throws = Throw::None;
    Throw stamp_throws = Throw::None;
    void *stamp = reinterpret_cast<void *>(1);
    int prepare_calls = 0, stamp_calls = 0, commit_calls = 0;
    std::string committed_path;
    // The progress-aware commit reports these, then waits for release
    // (entered is set once it waits); it answers commit_result, or 0 when
    // a report answered 0.
    std::vector<std::pair<float, const char *>> reports;
    std::vector<int> report_answers;
};

struct State : Script {
    std::mutex latch;
    std::condition_variable latch_changed;
    bool hold = false;
    bool entered = false;
    bool released = false;
};

extern State g;

void reset();
// Every slot filled; prepares in background and hides nothing.
KestalLauncherCModProvider table();
// Only the package slots (and commit and error).
KestalLauncherCModProvider package_table();
// A feature record of the package.
KestalLauncherCModFeature feature(const char *package_id, const char *feature_id, const char *name,
                                  const char *group = "", int enabled = 0);
// A resource of the feature; kind "file", "folder" or "directory".
Resource resource(const char *package_id, const char *feature_id, const char *id, const char *label, int required,
                  const char *kind = "file");
// A package record with id, name, version and author.
Package package(const char *id, const char *name, const char *version = "1.0", const char *author = "");
Option option(const char *id, const char *label, int type, const char *value, const char *group = "");
// Lets a held progress commit finish; waits until it waits first.
void release_latch();
// Waits until the held progress commit has made its reports.
bool wait_entered(int ms = 5000);

} // namespace fake_mod
