// Keeps a subsystem library that has no source yet a valid archive.
