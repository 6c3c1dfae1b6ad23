// The files the overlay bootstrap reads and the command it composes from
// them: the project's ".velmorant.env" (resolve_overlay_capture_path), the
// toolkit's compiler note (overlay_compiler_note), and the compile command
// (overlay_build_compile_command) with the note's compiler and the capture
// path in it. The input is each file in turn. An env file that names no
// capture setting leaves the store beside the executable; a note names an
// existing entry or nothing; the command splits, as a POSIX shell splits
// it, into its words, the compiler and the capture path each one word.
#include "fuzz_support.h"

#include "overlay/autocompile/overlay_bootstrap.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The words of a command line of bare words and single-quoted pieces, as a
// POSIX shell reads them (a backslash outside quotes takes the next
// character as it is).
std::vector<std::string> shell_words(const std::string &line)
{
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ') {
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
        } else if (c == '\'') {
            const size_t close = line.find('\'', i + 1);
            FUZZ_CHECK(close != std::string::npos);
            word += line.substr(i + 1, close - i - 1);
            i = close;
            in_word = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            in_word = true;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word)
        words.push_back(word);
    return words;
}

std::string first_line(const std::string &text)
{
    return text.substr(0, text.find_first_of(std::string("\n\0", 2)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool unset = [] {
        ::unsetenv("PSX_OVERLAY_CAPTURES");
        ::unsetenv("PSX_OVERLAY_CAPTURE_ROOT");
        return true;
    }();
    (void)unset;
    fuzz::Quiet quiet;
    const std::string text = fuzz::text_of(data, size);
    const fs::path exe_dir = fuzz::scratch() / "program";
    const fs::path project = fuzz::scratch() / "project";
    std::error_code ec;
    fs::create_directories(exe_dir, ec);
    fs::create_directories(project, ec);
    fuzz::write_input(data, size, "project/.velmorant.env");
    const fs::path captures = resolve_overlay_capture_path(exe_dir, project, "GAME");
    FUZZ_CHECK(!captures.empty());
    if (text.find("PSX_OVERLAY_CAPTURE") == std::string::npos)
        FUZZ_CHECK(captures == exe_dir / "overlay_captures.json");

    const fs::path note = fuzz::write_input(data, size, "compiler_note");
    const std::string compiler = overlay_compiler_note(note);
    FUZZ_CHECK(compiler.empty() || fs::exists(compiler, ec));

    OverlayToolchain t = overlay_toolchain_paths(exe_dir);
    t.captures = captures;
    t.compiler = first_line(text);
    const std::vector<std::string> words = shell_words(overlay_build_compile_command(t, "gcc"));
    const size_t expected = t.compiler.empty() ? 16 : 18;
    FUZZ_CHECK(words.size() == expected);
    FUZZ_CHECK(words[3] == captures.string());
    if (!t.compiler.empty())
        FUZZ_CHECK(words[17] == t.compiler);
    return 0;
}
