// Subsystem library; its code arrives with its own files.
