#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/thread/IThreadEntry.h>

// oneTBB's arena and parallelism cap, kept out of the public headers.
class TBBTaskArenaScheduler;

namespace quembral::platform::core::thread::tbbimpl {

class ZNK_API ITBBTaskScheduler : public ITaskScheduler {
 public:
  // Wraps arena without owning it.
  static ITBBTaskScheduler* Build(TBBTaskArenaScheduler* arena);
};

class ZNK_API TBBTaskScheduler : public ITBBTaskScheduler {
 public:
  TBBTaskScheduler();               // the machine's default concurrency
  explicit TBBTaskScheduler(int n);  // caps the parallelism at n (at least 1)
  explicit TBBTaskScheduler(TBBTaskArenaScheduler* arena) noexcept;  // borrowed
  ~TBBTaskScheduler() override;
  TBBTaskScheduler(TBBTaskScheduler const&) = delete;
  TBBTaskScheduler& operator=(TBBTaskScheduler const&) = delete;

  void terminate() noexcept;

  ZNK_POOLED_ALLOCATION

 private:
  TBBTaskArenaScheduler* _pArena;
  bool _bBorrowed;
};

class ZNK_API TBBThreadEntry : public IThreadEntry {
 public:
  TBBThreadEntry() noexcept = default;
  ~TBBThreadEntry() override;
  TBBThreadEntry(TBBThreadEntry const&) = delete;
  TBBThreadEntry& operator=(TBBThreadEntry const&) = delete;

  static TBBThreadEntry* GetInstance();

  bool initialize(int nThreads) override;
  bool initialize(ITaskScheduler const* scheduler) override;
  void terminate() override;
  void join() override;

 private:
  void _dropScheduler() noexcept;
  void _terminate() noexcept;

  TBBTaskScheduler* _pScheduler = nullptr;
  bool _bInitialized = false;
};

}  // namespace quembral::platform::core::thread::tbbimpl
