// What the Mac's elevation and the helper use of Authorization Services (Security/
// Authorization.h), declared as Apple documents it; for their type check only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef VELKIN_SHIM_MAC_TYPES
#define VELKIN_SHIM_MAC_TYPES
// Skipped if an earlier header has set the macro. The CoreFoundation shim declares the same three
// names without setting it, which still compiles together because C++ and C11 accept a repeated
// identical typedef.
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef SInt32 OSStatus;
#endif

typedef const struct AuthorizationOpaqueRef* AuthorizationRef;
typedef const char* AuthorizationString;
typedef UInt32 AuthorizationFlags;
// Single bits to be joined with |: interaction allowed plus extend rights is 1 | 2 = 3. Defaults
// has no bit, so it can't be tested for with &.
enum {
    kAuthorizationFlagDefaults = 0,
    kAuthorizationFlagInteractionAllowed = (1 << 0),
    kAuthorizationFlagExtendRights = (1 << 1),
    kAuthorizationFlagPartialRights = (1 << 2),
    kAuthorizationFlagDestroyRights = (1 << 3),
    kAuthorizationFlagPreAuthorize = (1 << 4),
};
enum {
    errAuthorizationSuccess = 0,
    errAuthorizationDenied = -60005,
    errAuthorizationCanceled = -60006,
};

// valueLength alone gives the size of value, which need not end in a NUL; name is a C string and
// must.
typedef struct {
    AuthorizationString name;
    size_t valueLength;
    void* value;
    UInt32 flags;
} AuthorizationItem;
// count must match the entries behind items, as nothing else marks their end.
typedef struct {
    UInt32 count;
    AuthorizationItem* items;
} AuthorizationItemSet;
typedef AuthorizationItemSet AuthorizationRights;
// The same type as AuthorizationRights, so the compiler won't notice the two arguments being
// swapped in a call.
typedef AuthorizationItemSet AuthorizationEnvironment;
#define kAuthorizationEmptyEnvironment NULL

enum { kAuthorizationExternalFormLength = 32 };
// Fixed-size bytes, unlike the opaque pointer, can be sent to another process, which turns them
// back into a reference with AuthorizationCreateFromExternalForm.
typedef struct {
    char bytes[kAuthorizationExternalFormLength];
} AuthorizationExternalForm;

OSStatus AuthorizationCreate(const AuthorizationRights* rights,
                             const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                             AuthorizationRef* authorization);
// Releases the reference; the rights themselves are given up as well only with
// kAuthorizationFlagDestroyRights.
OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags);
OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                 const AuthorizationEnvironment* environment,
                                 AuthorizationFlags flags, AuthorizationRights** authorizedRights);
OSStatus AuthorizationMakeExternalForm(AuthorizationRef authorization,
                                       AuthorizationExternalForm* extForm);
OSStatus AuthorizationCreateFromExternalForm(const AuthorizationExternalForm* extForm,
                                             AuthorizationRef* authorization);

#ifdef __cplusplus
}
#endif
