/* The native folder bridge: plain C functions. Every non-null result belongs to the caller:
 * texts are released with free(), bookmark buffers with FreeBookmarkData(), folder accesses
 * with StopAccessingFolder(). Paths cross as the file system's own bytes, never display text. */
#ifndef VELKIN_SANDBOXFS_BRIDGE_H
#define VELKIN_SANDBOXFS_BRIDGE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Shows the folder chooser on the main thread. Called from another thread, it waits for the
 * answer without holding the main thread, and gives up (NULL at once, the chooser closed) when
 * the stop of that thread's sandboxfs::AccessRun is requested. Returns the chosen folder's path
 * (strdup), or NULL when cancelled. */
char* ChooseFolderWithSecurityScope(const char* title, const char* startDir);

/* Security-scoped bookmark data for `path` (malloc, exactly *outLen bytes, not NUL-terminated),
 * or NULL; *outLen is written only on success. */
const void* CreateBookmarkForPath(const char* path, long* outLen);

/* Resolves bookmark data, starts security-scoped access to the folder and returns its path
 * (strdup), or NULL. *outAccess receives the access started, to be given to StopAccessingFolder
 * exactly once, or NULL when none was started (nothing to stop). */
char* StartAccessingFromBookmark(const void* data, long length, void** outAccess);

/* Ends an access from StartAccessingFromBookmark; NULL does nothing. */
void StopAccessingFolder(void* access);

/* Releases a buffer from CreateBookmarkForPath; NULL does nothing. */
void FreeBookmarkData(const void* data);

#ifdef __cplusplus
}
#endif

#endif
