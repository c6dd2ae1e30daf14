#pragma once

#include <znk/export.h>
#include <znk/io/FileHelper.h>
#include <znk/string/WideString.h>

namespace quembral::platform::core::io {

// Static file-system operations. Paths are NUL-terminated wide texts; none
// of the operations reports or throws.
class ZNK_API FileSystem {
 public:
  static bool Copy(wchar_t const* from, wchar_t const* to);
  // Relative paths are completed with the working directory.
  static string::WideString SystemCompletePath(wchar_t const* path);

  static bool Exists(wchar_t const* path);
  // The type tests follow symbolic links, except IsSymbolicLink, which looks
  // at the path itself.
  static bool IsDirectory(wchar_t const* path);
  static bool IsFile(wchar_t const* path);
  static bool IsSymbolicLink(wchar_t const* path);
  static bool IsOther(wchar_t const* path);

  static bool Rename(wchar_t const* from, wchar_t const* to);
  static bool Remove(wchar_t const* path);
  static bool RemoveDirectory(wchar_t const* path);
  // 1 created, 0 already there, 2 any other failure.
  static unsigned int MakeDirectory(wchar_t const* path);

  // Whole-file advisory locks taken without waiting; each lock opens its own
  // descriptor, owned by the handle until FileUnlock. Only a regular file is
  // locked: a FIFO, device or directory is refused, and never waited for.
  static bool FileLock(wchar_t const* path, bool exclusive, FileHelper::Handle** handle);
  static bool FileUnlock(FileHelper::Handle* handle);
  // FileLock on a path already in UTF-8.
  static bool _fileLock(char const* path, bool exclusive, FileHelper::Handle** handle);
};

}  // namespace quembral::platform::core::io
