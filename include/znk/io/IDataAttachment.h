#pragma once

namespace quembral::platform::core::io {

// Implemented by hosts that want a say when a stream gives up its file for a
// while (detach) and takes it back (reattach).
class IDataAttachment {
 public:
  virtual ~IDataAttachment() = default;
  // Answers false to refuse the detach.
  virtual bool beforeDetach() = 0;
  virtual void afterDetach(bool detached) = 0;
  // Answers false to refuse the reattach.
  virtual bool beforeReattach() = 0;
  virtual void afterReattach(bool reattached) = 0;
};

}  // namespace quembral::platform::core::io
