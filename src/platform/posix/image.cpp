/*
 * Decodes a PNG file held in memory into rows of 8-bit RGBA pixels with gdk-pixbuf, and gives 32
 * as the host's standard icon size.
 */
#include "platform/image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace vintrela::platform {

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return std::nullopt;
    const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
    // Closing is needed even after a failed write; it reports a truncated image too.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    // The pixbuf is looked at only when both the write and the close succeeded; otherwise nothing
    // is returned.
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<RgbaImage> image;
    // Only 8-bit RGB pixbufs are copied, and only with three or four channels.
    if (pixbuf && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
        gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
        const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
        const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
        if (w > 0 && h > 0 && (channels == 4 || channels == 3)) {
            image.emplace();
            image->width = static_cast<std::uint32_t>(w);
            image->height = static_cast<std::uint32_t>(h);
            image->rgba.reserve(static_cast<std::size_t>(w) * h * 4);
            for (int y = 0; y < h; ++y) {
                // Rows are stepped by the rowstride, which can be larger than width times
                // channels.
                const guchar* row = px + static_cast<std::ptrdiff_t>(y) * stride;
                for (int x = 0; x < w; ++x) {
                    // A pixel without an alpha channel gets full opacity, 0xff.
                    const guchar* p = row + x * channels;
                    image->rgba.insert(image->rgba.end(),
                                       {p[0], p[1], p[2], alpha ? p[3] : guchar{0xff}});
                }
            }
        }
    }
    g_object_unref(loader);  // owns the pixbuf
    return image;
}

int standard_icon_size() {
    return 32;
}

}  // namespace vintrela::platform
