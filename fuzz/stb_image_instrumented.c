// stb_image's decoder compiled with the fuzz build's instrumentation: the
// system library's copy is prebuilt, so libFuzzer saw no coverage inside the
// decoder and the sanitizers did not check its reads and writes. Linked into
// every libFuzzer harness, its definitions take the place of the library's.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
