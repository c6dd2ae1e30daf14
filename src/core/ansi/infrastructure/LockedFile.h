#pragma once

#include <znk/io/FileHelper.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

// Advisory locks over the descriptor that the data is then read through, so
// that the lock and the reads always concern one and the same file.
namespace quembral::platform::core::io::locked {

// Opens a file to lock it, without waiting (a FIFO with no writer would
// block an ordinary open for good) and close-on-exec; anything but a regular
// file is refused after the open. With noFollow a symbolic link at the final
// name is refused too. status, when given, receives the file's status.
// Answers the descriptor, or -1.
int Open(std::string const& path, bool exclusive, bool noFollow, struct stat* status = nullptr);

// Takes the whole-file lock on descriptor without waiting and hands the
// descriptor to a new handle; when the lock cannot be taken, closes the
// descriptor and answers null.
FileHelper::Handle* Lock(int descriptor, bool exclusive);

// The descriptor a handle holds (-1 for none), and a handle's value for one.
int Descriptor(FileHelper::Handle const& handle);
void* HandleValue(int descriptor);

// A platform file ("rb") reading from the start of the file open as
// descriptor, through a close-on-exec duplicate of it: the two share one
// open file, and so the lock taken on it. The descriptor stays the caller's.
FILE* ReadThrough(int descriptor);

}  // namespace quembral::platform::core::io::locked
