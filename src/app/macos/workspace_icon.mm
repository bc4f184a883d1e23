#include "app/macos/workspace_icon.h"

#include <cstring>

#import <AppKit/AppKit.h>

#if __has_feature(objc_arc)
#error "The icon's bitmap is released by hand: build it without ARC"
#endif

namespace velkin::app {

std::optional<IconPixels> workspaceIcon(const std::string& path, int pixels)
{
    // A NUL would cut the path short and name another file.
    if (path.empty() || path.find('\0') != std::string::npos || pixels < 1 || pixels > 1024) {
        return std::nullopt;
    }
    @autoreleasepool {
        // The file system's bytes, whatever their encoding.
        NSString* file = [[NSFileManager defaultManager]
            stringWithFileSystemRepresentation:path.c_str()
                                        length:path.size()];
        if (file == nil) {
            return std::nullopt;
        }
        NSImage* icon = [[NSWorkspace sharedWorkspace] iconForFile:file];
        if (icon == nil) {
            return std::nullopt;
        }
        NSBitmapImageRep* bitmap =
            [[NSBitmapImageRep alloc] initWithBitmapDataPlanes:NULL
                                                    pixelsWide:pixels
                                                    pixelsHigh:pixels
                                                 bitsPerSample:8
                                               samplesPerPixel:4
                                                      hasAlpha:YES
                                                      isPlanar:NO
                                                colorSpaceName:NSDeviceRGBColorSpace
                                                   bytesPerRow:pixels * 4
                                                  bitsPerPixel:32];
        if (bitmap == nil) {
            return std::nullopt;
        }
        // Drawn into a context of this thread's own: the image picks the representation that
        // fits the pixels, so it is sharp at every size.
        NSGraphicsContext* context = [NSGraphicsContext graphicsContextWithBitmapImageRep:bitmap];
        std::optional<IconPixels> out;
        if (context != nil) {
            [NSGraphicsContext saveGraphicsState];
            [NSGraphicsContext setCurrentContext:context];
            [icon drawInRect:NSMakeRect(0, 0, pixels, pixels)
                    fromRect:NSZeroRect
                   operation:NSCompositingOperationCopy
                    fraction:1.0];
            [context flushGraphics];
            [NSGraphicsContext restoreGraphicsState];
            const unsigned char* data = [bitmap bitmapData];
            if (data != NULL && [bitmap bytesPerRow] == pixels * 4) {
                out = IconPixels{pixels, std::vector<uint8_t>(data, data + pixels * pixels * 4)};
            }
        }
        [bitmap release];
        return out;
    }
}

}  // namespace velkin::app
