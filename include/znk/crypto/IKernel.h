#pragma once

#include <znk/crypto/IKey.h>
#include <znk/io/IDataReader.h>
#include <znk/io/IDataWriter.h>
#include <znk/memory/SharedPtr.h>

namespace quembral::platform::core::crypto {

// A streaming transformation that pulls its input from a reader and writes
// its result to a writer. Hosts call initialize, then update until it answers
// something other than eSuccess, then finalize. A null writer is allowed
// everywhere: nothing is written then.
class IKernel {
 public:
  enum teResult : unsigned int {
    eFail = 0,              // the operation failed
    eSuccess = 1,           // done; for update, more input may follow
    eNoMoreData = 2,        // the reader has nothing more to deliver
    eAlreadyFinalized = 3,  // the kernel was finalised already
  };
  // Parameter type only: the digest kernels ignore it.
  enum teMode : unsigned int { eDefault = 0, eEncrypt = 1, eDecrypt = 2 };

  virtual ~IKernel() {}
  virtual teResult initialize(unsigned long bufferSize, memory::SharedPtr<IKey> key, teMode mode) = 0;
  virtual teResult update(io::IDataReader* pReader, io::IDataWriter* writer) = 0;
  virtual teResult finalize(io::IDataWriter* writer) = 0;
};

}  // namespace quembral::platform::core::crypto
