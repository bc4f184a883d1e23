// What the core's Apple files use of Core Foundation, declared as Apple documents it (MacTypes,
// CFBase, CFString, CFArray, CFURL, CFError, CFDate); for their type check only, no build uses it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t UInt8;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef unsigned char Boolean;
typedef SInt32 OSStatus;

typedef long CFIndex;
// Every reference type here is an object pointer, so it converts to this one without a cast; the
// way back needs a cast, and a check of the type ID when the object's type is uncertain.
typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFArray* CFArrayRef;
typedef const struct __CFURL* CFURLRef;
// Unlike the references above, this points to a non-const struct, so a CFErrorRef* out-parameter
// needs a variable of exactly this type.
typedef struct __CFError* CFErrorRef;
typedef const struct __CFDate* CFDateRef;
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;

typedef const void* (*CFArrayRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFArrayReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFArrayCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFArrayEqualCallBack)(const void* value1, const void* value2);
typedef struct {
    CFIndex version;
    CFArrayRetainCallBack retain;
    CFArrayReleaseCallBack release;
    CFArrayCopyDescriptionCallBack copyDescription;
    CFArrayEqualCallBack equal;
} CFArrayCallBacks;
// Passing these to CFArrayCreate makes the array retain its values and release them when it goes;
// with NULL callbacks the caller must keep the values alive.
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

typedef UInt32 CFStringEncoding;
enum { kCFStringEncodingUTF8 = 0x08000100 };

extern const CFAllocatorRef kCFAllocatorDefault;

// Needed once for each reference got from a Create or Copy function, not for one from a Get
// function. NULL must be filtered out first, as it crashes here.
void CFRelease(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);

CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                      CFStringEncoding encoding);

CFTypeID CFStringGetTypeID(void);
// bufferSize counts the terminating NUL: "abc" needs 4 bytes. A false result means the text did
// not fit or convert, and the buffer must not be used.
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);

CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks);
CFIndex CFArrayGetCount(CFArrayRef theArray);
// The value still belongs to the array: retain it to use it after the array is released. idx must
// lie between 0 and the count minus 1.
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer,
                                                 CFIndex bufLen, Boolean isDirectory);
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         CFIndex maxBufLen);

CFIndex CFErrorGetCode(CFErrorRef err);

// Added to a CFAbsoluteTime, it gives Unix seconds: absolute time 0 becomes 978307200.
extern const CFTimeInterval kCFAbsoluteTimeIntervalSince1970;
CFTypeID CFDateGetTypeID(void);
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate);

#ifdef __cplusplus
}
#endif
