// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/linux/X11ScreenCapture.h"

#include "ZorvikPlatform/linux/X11Connection.h"

#include <QBuffer>
#include <QImage>

// Each capture opens its own X connection, checks that the server's pixel layout is one it can
// read, fetches the root window in a single request and encodes the reply as PNG. Every step that
// fails ends the call with an empty result, so a caller never gets a partial picture.
X11ScreenCapture::X11ScreenCapture(QByteArray displayName)
    : displayName(std::move(displayName))
{
}

std::optional<QByteArray> X11ScreenCapture::capturePng()
{
    const auto x11 = X11Connection::open(displayName);
    if (!x11)
        return std::nullopt;
    const xcb_screen_t& screen = x11->screen();
    const auto root = x11->rootFrame();
    if (!root || root->isEmpty())
        return std::nullopt;

    // Only the usual true-colour layout (24 bits of colour in 32-bit pixels, little-endian) is understood.
    const xcb_setup_t* setup = xcb_get_setup(x11->raw());
    bool fourBytes = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == screen.root_depth)
            fourBytes = formats.data->bits_per_pixel == 32;
    }
    if (!fourBytes || screen.root_depth < 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return std::nullopt;

    xcb_connection_t* c = x11->raw();
    // The plane mask of all ones asks for every bit of each pixel.
    auto image = X11Connection::own(xcb_get_image_reply(c,
        xcb_get_image(
            c, XCB_IMAGE_FORMAT_Z_PIXMAP, x11->root(), 0, 0, uint16_t(root->width()), uint16_t(root->height()), ~0u),
        nullptr));
    if (!image)
        return std::nullopt;
    // Rows of 32-bit pixels need no padding, so 1920 by 1080 takes 8294400 bytes; a shorter reply
    // would be read past its end.
    const int length = xcb_get_image_data_length(image.get());
    if (length < root->width() * root->height() * 4)
        return std::nullopt;
    // QImage only wraps the reply's memory here, so the reply must outlive it.
    const QImage pixels(
        xcb_get_image_data(image.get()), root->width(), root->height(), root->width() * 4, QImage::Format_RGB32);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!pixels.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}
