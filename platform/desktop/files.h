// Reading a file whole, and replacing one so that it always holds either its old or its new text.
#pragma once

#include <string>

// The text goes to a new file in the same directory, which is flushed to disk and then renamed
// over the old one; nothing is left behind on failure. The new file is unnamed until just before
// the rename where the file system can make one and descriptors (the directory in which the
// process's open files are seen by number) can name it; otherwise it is a named file from the
// start. A path that is a symbolic link is written through to its target, even one that does not
// exist yet. A file that exists keeps its mode; a new one gets the mode the umask gives. Returns
// false with error set to the file's name and the system's reason.
bool ReplaceFileAtomically(const std::string &path, const std::string &text, std::string &error,
                           const std::string &descriptors = "/proc/self/fd");

// The whole of the file at path (through symbolic links); false if there is none, it is not a
// regular file (a directory, a device) or it cannot be read.
bool ReadWholeFile(const std::string &path, std::string &text);
