// The card manager's file requests: which dialog each kind shows, and
// cardpicker::choose, which runs one between frames.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

enum { CARDPICK_OPEN_CARD = 0, CARDPICK_SAVE_CARD_AS = 1, CARDPICK_EXPORT_SAVE = 2, CARDPICK_IMPORT_SAVE = 3 };

namespace cardpicker {

using Kind = int; // a CARDPICK_ code

struct Request {
    Kind kind = CARDPICK_OPEN_CARD;
    std::string path; // the initial file or folder
};

struct Result {
    std::string path;  // empty when nothing was chosen
    std::string error; // empty unless the dialog failed
};

// A filter: description and pattern pairs (patterns joined by ";").
using Filter = std::vector<std::pair<std::string, std::string>>;
extern const Filter card_filter;
extern const Filter save_filter;

// The patterns of the filter's first entry.
std::vector<std::string> filter_patterns(const Filter &filter);

// What one dialog shows.
struct Dialog {
    bool save = false; // a save dialog asks before overwriting
    std::string title, folder, name, default_extension;
    const Filter *filter = nullptr;
};
// Shows the dialog; true with the chosen path.
using DialogFn = std::function<bool(const Dialog &, std::string *chosen)>;
// The failed dialog's code; 0 when it was cancelled.
using ErrorCodeFn = std::function<int()>;

constexpr size_t kMaxName = 32767; // characters of an initial name

Dialog dialog_for(const Request &request);
// Null dialog and error_code: the desktop's dialog and its failure code.
Result choose(const Request &request, DialogFn dialog = nullptr, ErrorCodeFn error_code = nullptr);
// Whether a desktop dialog can run at all.
bool desktop_available();

} // namespace cardpicker

namespace card_manager_ui {
struct Picker;
// Hands a dialog's result to the request: an error becomes the notice, a
// chosen path goes to the callback (whose error becomes the notice), a
// cancel does nothing.
void finish_pick(const Picker &picker, const cardpicker::Result &result);
} // namespace card_manager_ui
