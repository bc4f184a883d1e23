// Portable folder bridge: filled in with the folder-access library.
