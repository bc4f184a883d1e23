#include "app/app_facts.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>

#include "app/icns.h"
#ifdef Q_OS_MACOS
#include "app/macos/workspace_icon.h"
#endif
#include "app/own_image.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/plist/plist.h"
#include "core/scan/appmeta.h"

namespace velkin::app {

namespace {

// Real .icns files reach a few megabytes (1024-pixel images in several forms).
constexpr size_t kMaxIconBytes = 16 * 1024 * 1024;
// Drawn at 32 points: 64 pixels on a Retina screen, scaled down by the delegate elsewhere.
constexpr int kIconPixels = 64;
// Qt's ICNS reader gives every image of a file; real ones hold a dozen.
constexpr int kMaxIcnsImages = 64;

// The whole file at `path` when it is a regular file of at most `cap` bytes, not a link.
std::optional<std::string> readRegular(const std::string& path, size_t cap)
{
    // The type is checked before reading, so a link, folder or pipe at this path is turned away
    // without being opened here.
    const auto st = sysfs::lstat(path);
    if (!st || !S_ISREG(st->st_mode)) {
        return std::nullopt;
    }
    auto bytes = sysfs::readFile(path, cap);
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

// The .icns file an Info.plist names: one plain file name inside Contents/Resources.
std::string iconFileName(const PlistDict& info)
{
    // A missing, empty or refused value under the first key falls through to the second.
    for (const char* key : {"CFBundleIconFile", "CFBundleIconName"}) {
        const auto it = info.strings.find(key);
        if (it == info.strings.end() || it->second.empty()) {
            continue;
        }
        std::string name = it->second;
        if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
            name == "." || name == "..") {
            continue;
        }
        // "AppIcon" becomes "AppIcon.icns", while a name with a dot anywhere, such as "Icon.v2",
        // is kept as it stands.
        if (name.find('.') == std::string::npos) {
            name += ".icns";
        }
        return name;
    }
    return {};
}

// Of the images Qt's ICNS reader decodes (run-length coded ones, and PNGs it finds), the one
// that fits best; JPEG 2000 images it cannot decode are passed over.
QImage decodeWithQt(const std::string& bytes)
{
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "ICNS");
    QImage best;
    const int count = std::min(reader.imageCount(), kMaxIcnsImages);
    for (int i = 0; i < std::max(count, 1); ++i) {
        if (i > 0 && !reader.jumpToImage(i)) {
            break;
        }
        const QImage image = reader.read();
        if (image.isNull()) {
            continue;
        }
        const bool fits = image.width() >= kIconPixels;
        const bool bestFits = !best.isNull() && best.width() >= kIconPixels;
        if (best.isNull() || (fits && (!bestFits || image.width() < best.width())) ||
            (!fits && !bestFits && image.width() > best.width())) {
            best = image;
        }
    }
    return best;
}

// The representation that fits 64 pixels best: the smallest PNG at least that large, read
// by libpng, else what Qt's reader decodes; scaled to 64 pixels.
QImage decodeIcon(const std::string& bytes)
{
    QImage image;
    const std::vector<IcnsImage> images = icnsImages(bytes);
    const IcnsImage* png = bestPng(images, kIconPixels);
    if (png != nullptr && png->pixels >= kIconPixels) {
        image = decodePng(bytes.data() + png->offset, png->length);
    }
    if (image.isNull()) {
        image = decodeWithQt(bytes);
    }
    if (image.isNull() && png != nullptr) {
        image = decodePng(bytes.data() + png->offset, png->length);
    }
    if (image.isNull()) {
        return {};
    }
    if (image.width() > kIconPixels || image.height() > kIconPixels) {
        image = image.scaled(kIconPixels, kIconPixels, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    }
    return image;
}

}  // namespace

AppFacts readAppFacts(const std::string& appPath)
{
    AppFacts facts;
    facts.name = QString::fromStdString(baseName(appPath));
    if (facts.name.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive)) {
        facts.name.chop(4);
    }
    const auto bytes = readRegular(joinPath(appPath, "Contents", "Info.plist"), kMaxPlistBytes);
    if (!bytes) {
        return facts;
    }
    const auto info = decodePlist(std::as_bytes(std::span(bytes->data(), bytes->size())));
    if (!info) {
        return facts;
    }
    facts.name = QString::fromStdString(appMetaFrom(*info, appPath).Name);
    for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion"}) {
        const auto it = info->strings.find(key);
        if (it != info->strings.end() && !it->second.empty()) {
            facts.version = QString::fromStdString(it->second);
            break;
        }
    }
#ifdef Q_OS_MACOS
    // The system's own icon, which also comes from an asset catalogue that no .icns holds.
    if (const auto icon = workspaceIcon(appPath, kIconPixels)) {
        facts.icon = QImage(icon->rgba.data(), icon->pixels, icon->pixels, icon->pixels * 4,
                            QImage::Format_RGBA8888_Premultiplied)
                         .copy();
        return facts;
    }
#endif
    const std::string iconName = iconFileName(*info);
    if (!iconName.empty()) {
        if (const auto icon =
                readRegular(joinPath(joinPath(appPath, "Contents", "Resources"), iconName),
                            kMaxIconBytes)) {
            facts.icon = decodeIcon(*icon);
        }
    }
    return facts;
}

}  // namespace velkin::app
