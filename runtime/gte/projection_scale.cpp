// The field-of-view scale read from game.toml.
#include "projection_scale.h"

#include "config/toml_reader.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

// The scale, or throws with the reason it is refused.
double fov_scale(const std::filesystem::path &game_toml)
{
    const toml::value root = VelmorantV4::toml_reader::parse_checked(game_toml);
    if (!root.is_table() || !root.contains("video"))
        return 1.0;
    const toml::value &video = root.at("video");
    if (!video.is_table() || !video.contains("fov_scale"))
        return 1.0;
    const toml::value &v = video.at("fov_scale");
    double scale = 0.0;
    if (v.is_integer())
        scale = static_cast<double>(v.as_integer());
    else if (v.is_floating())
        scale = v.as_floating();
    else
        throw std::runtime_error("must be a number");
    if (!std::isfinite(scale) || scale <= 0.0 || scale > 8.0)
        throw std::runtime_error("must be > 0 and <= 8");
    return scale;
}

// The TOML library reports a syntax error over several lines, drawing the
// offending line below the message; the first line is the message.
std::string first_line(const char *text)
{
    const std::string s = text;
    return s.substr(0, s.find('\n'));
}

} // namespace

double psx_projection_scale_load_config(const std::filesystem::path &game_toml)
{
    try {
        return fov_scale(game_toml);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmorant: [video] fov_scale ignored (%s); using 1.0 (faithful)\n",
                     first_line(e.what()).c_str());
        return 1.0;
    }
}
