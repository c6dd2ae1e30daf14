/*
 * Creates, hands out and tears down the process-wide oneTBB scheduler. GetThreadEntry answers one
 * static TBBThreadEntry, whose initialize, terminate and join take EntryLock because they share
 * the scheduler pointer and the initialized flag. initialize(int) builds a scheduler that owns its
 * arena and parallelism control; the overload for a host's scheduler sets the flag and leaves the
 * pointer null.
 */
#include <znk/thread/TBBThreadEntry.h>

#include "core/thread/infrastructure/TBBTaskArenaScheduler.h"

#include <oneapi/tbb/global_control.h>

#include <mutex>
#include <new>

namespace onetbb = oneapi::tbb;

TBBTaskArenaScheduler::TBBTaskArenaScheduler()
    : _oArena(onetbb::task_arena::automatic, 1, onetbb::task_arena::priority::normal) {
  _oControl.emplace(onetbb::global_control::max_allowed_parallelism,
                    static_cast<std::size_t>(ClampCap(onetbb::info::default_concurrency())));
}

TBBTaskArenaScheduler::TBBTaskArenaScheduler(int n)
    : _oArena(ClampCap(n), 1, onetbb::task_arena::priority::normal) {
  _oControl.emplace(onetbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(ClampCap(n)));
}

namespace quembral::platform::core {
namespace thread {

ITaskScheduler::~ITaskScheduler() = default;
IThreadEntry::~IThreadEntry() = default;

namespace tbbimpl {

namespace {
// initialize, terminate and join may come from several threads at once: the
// first initialize must create exactly one scheduler.
std::mutex& EntryLock() {
  static std::mutex koLock;
  return koLock;
}

// Counts up to 2, zero and negatives included, become 3; from 3 on the number passes unchanged.
int CapFor(int n) noexcept { return n <= 2 ? 3 : n; }
}  // namespace

ITBBTaskScheduler* ITBBTaskScheduler::Build(TBBTaskArenaScheduler* arena) {
  return new TBBTaskScheduler(arena);
}

TBBTaskScheduler::TBBTaskScheduler() : _pArena(new TBBTaskArenaScheduler()), _bBorrowed(false) {}

TBBTaskScheduler::TBBTaskScheduler(int n) : _pArena(new TBBTaskArenaScheduler(n)), _bBorrowed(false) {}

TBBTaskScheduler::TBBTaskScheduler(TBBTaskArenaScheduler* arena) noexcept
    : _pArena(arena), _bBorrowed(true) {}

// After terminate has freed an owned arena the pointer is null and nothing is left to do here. A
// borrowed arena stays with its owner.
TBBTaskScheduler::~TBBTaskScheduler() {
  if (_bBorrowed || _pArena == nullptr) return;
  _pArena->_oControl.reset();
  if (_pArena->_oArena.is_active()) _pArena->_oArena.terminate();
  delete _pArena;
}

void TBBTaskScheduler::terminate() noexcept {
  if (_bBorrowed || _pArena == nullptr || !_pArena->_oArena.is_active()) return;
  _pArena->_oArena.terminate();
  _pArena->_oControl.reset();
  delete _pArena;
  _pArena = nullptr;
}

// At exit no other thread calls in, and the lock may already be gone.
TBBThreadEntry::~TBBThreadEntry() { _terminate(); }

TBBThreadEntry* TBBThreadEntry::GetInstance() {
  static TBBThreadEntry koEntry;
  return &koEntry;
}

// With no scheduler the flag is left alone, which is how initialize(int) can still see that a
// host's scheduler was accepted.
void TBBThreadEntry::_dropScheduler() noexcept {
  if (_pScheduler == nullptr) return;
  if (_bInitialized) _pScheduler->terminate();
  _bInitialized = false;
  ::delete _pScheduler;
  _pScheduler = nullptr;
}

bool TBBThreadEntry::initialize(int nThreads) {
  std::lock_guard<std::mutex> guard(EntryLock());
  if (_pScheduler != nullptr && _bInitialized) return true;
  _dropScheduler();
  if (_bInitialized) return true;  // a host scheduler was accepted
  // Out of the pooled heap: the entry lives as long as the process, and a
  // host's PooledHeap::purge() must not free its scheduler.
  _pScheduler = ::new TBBTaskScheduler(CapFor(nThreads));
  _bInitialized = true;
  return true;
}

bool TBBThreadEntry::initialize(ITaskScheduler const* scheduler) {
  std::lock_guard<std::mutex> guard(EntryLock());
  _dropScheduler();
  // The cast answers null for a null pointer as well, so that is refused like a foreign type. Only
  // the type matters here: the pointer is not stored.
  if (dynamic_cast<TBBTaskScheduler const*>(scheduler) == nullptr) return false;
  _bInitialized = true;
  return true;
}

void TBBThreadEntry::terminate() {
  std::lock_guard<std::mutex> guard(EntryLock());
  _terminate();
}

void TBBThreadEntry::_terminate() noexcept {
  if (_pScheduler == nullptr) return;
  _pScheduler->terminate();
  _bInitialized = false;
  ::delete _pScheduler;
  _pScheduler = nullptr;
}

void TBBThreadEntry::join() {
  std::lock_guard<std::mutex> guard(EntryLock());
  if (!_bInitialized) return;
  onetbb::task_scheduler_handle handle{onetbb::attach{}};
  // finalize blocks until oneTBB's worker threads have finished. With std::nothrow it reports
  // failure by its result, which is dropped here, instead of throwing.
  if (handle) (void)onetbb::finalize(handle, std::nothrow);
}

}  // namespace tbbimpl
}  // namespace thread

thread::IThreadEntry* GetThreadEntry() { return thread::tbbimpl::TBBThreadEntry::GetInstance(); }

}  // namespace quembral::platform::core
