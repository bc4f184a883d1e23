#pragma once

#include <QImage>
#include <QString>
#include <cstddef>

namespace velkin::app {

// One of the program's own PNG resources, decoded by libpng itself. Qt's image reader would
// first load every image-format plugin installed (TIFF, WebP, ICNS, ...) to ask each whether
// it reads PNG, which costs start-up more than the rest of the window. Null when the resource
// is missing or not a PNG.
QImage readOwnPng(const QString& resource);

// A PNG held in memory, decoded the same way; null when it is none, or wider or taller than
// `maxSide` (a hostile image may claim any size).
QImage decodePng(const char* data, size_t size, int maxSide = 4096);

}  // namespace velkin::app
