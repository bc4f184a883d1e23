#include "app/own_image.h"

#include <png.h>

#include <QResource>
#include <QtEndian>

namespace velkin::app {

QImage readOwnPng(const QString& resource)
{
    const QResource file(resource);
    const QByteArray bytes = file.uncompressedData();
    if (bytes.isEmpty()) {
        return {};
    }
    return decodePng(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QImage decodePng(const char* data, size_t size, int maxSide)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, data, size) == 0) {
        return {};
    }
    if (png.width == 0 || png.height == 0 || png.width > static_cast<png_uint_32>(maxSide) ||
        png.height > static_cast<png_uint_32>(maxSide)) {
        png_image_free(&png);
        return {};
    }
    // QImage::Format_ARGB32 is one 32-bit word per pixel: B, G, R, A in memory on a
    // little-endian machine.
    png.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage image(static_cast<int>(png.width), static_cast<int>(png.height), QImage::Format_ARGB32);
    if (image.isNull() ||
        png_image_finish_read(&png, nullptr, image.bits(), static_cast<png_int_32>(image.bytesPerLine()),
                              nullptr) == 0) {
        png_image_free(&png);
        return {};
    }
    return image;
}

}  // namespace velkin::app
