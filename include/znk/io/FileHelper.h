#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>

namespace quembral::platform::core {
class W3CTime;
}

namespace quembral::platform::core::io {

class FileSystem;

// Static copy through memory maps and the file time stamps.
class ZNK_API FileHelper {
 public:
  // Owner of the descriptor behind an advisory lock.
  class ZNK_API Handle {
   public:
    explicit Handle(void* value) noexcept : _pValue(value) {}
    ~Handle();
    Handle(Handle const&) = delete;
    Handle& operator=(Handle const&) = delete;

    // The low 32 bits hold -1.
    bool isInvalid() const noexcept;
    void* get() const noexcept { return _pValue; }

    ZNK_POOLED_ALLOCATION

   private:
    friend class FileSystem;
    void* _pValue;
  };

  // The destination gets exactly the source's bytes; false when either file
  // cannot be opened, the two are one file, or the destination cannot hold
  // the data.
  static bool Copy(wchar_t const* from, wchar_t const* to);

  // The modification time (or the status-change time) in local time with the
  // local zone; the default W3CTime when the status query fails.
  static W3CTime _getFileStamp(wchar_t const* path, bool modification);
};

}  // namespace quembral::platform::core::io
