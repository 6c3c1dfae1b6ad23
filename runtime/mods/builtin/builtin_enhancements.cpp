// The built-in plugins that write the host enhancement request record:
// CRT filter, image filtering, enhanced audio, rewind, internal resolution
// and post-processing. The four look and resolution plugins run the same
// request code when an option changes in play, then ask the host to apply
// the record at once.
#include "builtin_plugins.h"
#include "builtin_options.h"

#include "mods/host_enh.h"
#include "mods/live_options.h"
#include "mods/plugin_registry.h"

namespace {

// Stands in when the bloom strength is missing, does not start with a digit or is outside 1 to
// 200.
constexpr int32_t kDefaultBloomStrength = 25;
constexpr size_t kShaderPathBuffer = 4096;

// Reads all three options anew each time, so that crt_changed can reuse it whichever one changed.
// Options are looked up by package and feature name, which does not depend on a plugin being
// activated.
void request_crt()
{
    const char *pkg = "psx.enhancement.crt-filter";
    // Read with the full 32 bytes BuiltinOption can hold; the other two get the default 16. A
    // value too long for its capacity reads as empty, so an option gaining longer values needs a
    // larger one.
    BuiltinOption screen(pkg, "crt-filter", "screen_model", 32);
    BuiltinOption scanlines(pkg, "crt-filter", "scanlines");
    BuiltinOption strength(pkg, "crt-filter", "scanline_strength");
    psx_host_enh_request_crt(psx_host_enh_parse_screen_kind(screen.text()),
                             psx_host_enh_parse_tristate(scanlines.text()),
                             psx_host_enh_parse_strength(strength.text()));
}

// Makes two requests, the three filters in one and dithering in another; image_changed applies the
// record after both are written.
void request_image()
{
    const char *pkg = "psx.enhancement.image-filtering";
    BuiltinOption smoothing(pkg, "image-filtering", "smoothing");
    BuiltinOption texture(pkg, "image-filtering", "texture_filtering");
    BuiltinOption fmv(pkg, "image-filtering", "fmv_filtering");
    BuiltinOption dithering(pkg, "image-filtering", "dithering");
    psx_host_enh_request_image(psx_host_enh_parse_smoothing(smoothing.text()),
                               psx_host_enh_parse_texture_filter(texture.text()),
                               psx_host_enh_parse_fmv_filter(fmv.text()));
    psx_host_enh_request_image_dithering(psx_host_enh_parse_dithering(dithering.text()));
}

// Has no options to read: activating the plugin is the whole request.
void request_audio()
{
    psx_host_enh_request_audio();
}

// Runs at activation alone, as no change handler is registered for rewind; a new buffer or
// interval is read at the next activation.
void request_rewind()
{
    BuiltinOption buffer("psx.feature.rewind", "rewind", "buffer");
    BuiltinOption interval("psx.feature.rewind", "rewind", "interval");
    psx_host_enh_request_rewind(psx_host_enh_parse_rewind_depth(buffer.text()),
                                psx_host_enh_parse_rewind_interval(interval.text()));
}

void request_resolution()
{
    const char *pkg = "psx.enhancement.internal-resolution";
    BuiltinOption resolution(pkg, "internal-resolution", "resolution");
    BuiltinOption minimum(pkg, "internal-resolution", "minimum");
    BuiltinOption supersample(pkg, "internal-resolution", "supersample");
    BuiltinOption dynamic(pkg, "internal-resolution", "dynamic_resolution");
    psx_host_enh_request_resolution(psx_host_enh_parse_internal_resolution(resolution.text()));
    // The dynamic option is passed one higher than it parses: a result of 1, which request_post
    // treats as on, goes out as 2. The scanline, bloom and shader options are passed without this
    // shift.
    psx_host_enh_request_resolution_options(psx_host_enh_parse_resolution_min(minimum.text()),
                                            psx_host_enh_parse_supersample(supersample.text()),
                                            psx_host_enh_parse_tristate(dynamic.text()) + 1);
}

void request_post()
{
    const char *pkg = "psx.enhancement.post-processing";
    BuiltinOption aa(pkg, "post-processing", "antialiasing", 32);
    BuiltinOption bloom(pkg, "post-processing", "bloom", 32);
    BuiltinOption strength(pkg, "post-processing", "bloom_strength", 32);
    BuiltinOption shader(pkg, "post-processing", "shader", 32);
    // Reads leading digits only, so "80%" gives 80. An empty text and "0" both give 0, which the
    // range check turns into the default of 25, as it does "250"; 200 is still accepted.
    const long given = strength.leading_number();
    const int32_t bloom_strength = given >= 1 && given <= 200 ? static_cast<int32_t>(given) : kDefaultBloomStrength;
    const int32_t shader_on = psx_host_enh_parse_tristate(shader.text());
    // Starts empty and is filled only when the shader option parses as 1, so with the shader off
    // an empty path goes into the request.
    char path[kShaderPathBuffer] = {};
    if (shader_on == 1)
        psx_mod_current_resource_path("shader", path, sizeof path);
    psx_host_enh_request_post(psx_host_enh_parse_post_aa(aa.text()), psx_host_enh_parse_tristate(bloom.text()),
                              bloom_strength, shader_on, path);
}

// Ignores both arguments and rewrites the whole CRT request. The request must come before the
// apply, which works from the record; the apply's result goes back to the caller. The image and
// post-processing handlers work the same way.
int crt_changed(const char *, const char *)
{
    request_crt();
    return psx_host_enh_apply_live();
}

int image_changed(const char *, const char *)
{
    request_image();
    return psx_host_enh_apply_live();
}

// Resolution has an apply call of its own, unlike the other three handlers.
int resolution_changed(const char *, const char *)
{
    request_resolution();
    return psx_host_enh_apply_resolution_live();
}

int post_changed(const char *, const char *)
{
    request_post();
    return psx_host_enh_apply_live();
}

} // namespace

extern "C" {

// Both registrations must carry the same plugin name. It is not the package name: the plugin is
// "psx.crt-filter", while its options are read from "psx.enhancement.crt-filter".
void psx_register_builtin_crt_filter_plugin(void)
{
    psx_mod_register_activation_plugin("psx.crt-filter", request_crt);
    psx_mod_register_option_changed_plugin("psx.crt-filter", crt_changed);
}

void psx_register_builtin_image_filtering_plugin(void)
{
    psx_mod_register_activation_plugin("psx.image-filtering", request_image);
    psx_mod_register_option_changed_plugin("psx.image-filtering", image_changed);
}

// Registered for activation only, since there are no options that could change in play.
void psx_register_builtin_enhanced_audio_plugin(void)
{
    psx_mod_register_activation_plugin("psx.enhanced-audio", request_audio);
}

void psx_register_builtin_rewind_plugin(void)
{
    psx_mod_register_activation_plugin("psx.rewind", request_rewind);
}

// The change handler runs the same request function as activation, so an option added to
// request_resolution works in both cases.
void psx_register_builtin_internal_resolution_plugin(void)
{
    psx_mod_register_activation_plugin("psx.internal-resolution", request_resolution);
    psx_mod_register_option_changed_plugin("psx.internal-resolution", resolution_changed);
}

void psx_register_builtin_post_processing_plugin(void)
{
    psx_mod_register_activation_plugin("psx.post-processing", request_post);
    psx_mod_register_option_changed_plugin("psx.post-processing", post_changed);
}

} // extern "C"
