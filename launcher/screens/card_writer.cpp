// Blank memory cards: the console's card layout, published under a name
// that nothing holds yet.
#include "card_writer.h"

#include "devices/sio/memcard.h"
#include "platform/atomic_file.h"

#include <memory>
#include <new>

int kestalui_memcard_format_file(const char *path)
{
    if (!path || !*path)
        return -1;
    const std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[MEMCARD_IMAGE_BYTES]);
    if (!image)
        return -1;
    memcard_format(image.get());
    return psx::atomic_create_file(path, image.get(), MEMCARD_IMAGE_BYTES) ? 0 : -1;
}
