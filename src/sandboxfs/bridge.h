/* The native folder bridge: plain C functions. Every non-null result belongs to the caller:
 * texts are released with free(), bookmark buffers with FreeBookmarkData(). */
#ifndef VELKIN_SANDBOXFS_BRIDGE_H
#define VELKIN_SANDBOXFS_BRIDGE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Shows the folder chooser on the main thread (waiting there when called from another thread).
 * Returns the chosen folder's path (strdup), or NULL when cancelled. */
char* ChooseFolderWithSecurityScope(const char* title, const char* startDir);

/* Security-scoped bookmark data for `path` (malloc, exactly *outLen bytes, not NUL-terminated),
 * or NULL; *outLen is written only on success. */
const void* CreateBookmarkForPath(const char* path, long* outLen);

/* Resolves bookmark data, starts security-scoped access to the folder and returns its path
 * (strdup), or NULL. */
char* StartAccessingFromBookmark(const void* data, long length);

/* Releases a buffer from CreateBookmarkForPath; NULL does nothing. */
void FreeBookmarkData(const void* data);

#ifdef __cplusplus
}
#endif

#endif
