/*
 * Keeps one pointer per thread under a pthread key. A thread's key slot holds a Cell, made when
 * that thread first sets a non-null value, and a Node links the cell into a list guarded by
 * _nLock. The key is created without a destructor function, so a value outlives its thread until
 * PointerBase is destroyed and walks the list.
 */
#include <znk/thread/LocalStorage.h>

#include "core/infrastructure/Report.h"
#include "core/thread/infrastructure/AtomicLock.h"

namespace quembral::platform::core::thread::local {

namespace {
using RegistryLock = AtomicCompareAndSwapLock<unsigned long>;
}  // namespace

// From the general allocator: the process-wide pointer lives as long as the
// process, and a purge of the pooled heap must not take its cells.
struct PointerBase::Cell {
  void* pValue;
};

struct PointerBase::Node {
  Node* pPrevious;
  Node* pNext;
  Cell* pCell;
};

Key::Key() {
  if (pthread_key_create(&_oKey, nullptr) != 0) ZNK_THROW(Exception, L"pthread_key_create failed");
}

Key::~Key() { (void)pthread_key_delete(_oKey); }

PointerBase::PointerBase(Key& key, Deleter deleter) noexcept
    : _pKey(&key), _pFirst(nullptr), _pLast(nullptr), _nNodes(0), _nLock(0), _pDelete(deleter) {
  _pKey->set(nullptr);
}

PointerBase::~PointerBase() {
  RegistryLock lock(&_nLock);
  for (Node* node = _pFirst; node != nullptr;) {
    Node* next = node->pNext;
    if (node->pCell->pValue != nullptr) _pDelete(node->pCell->pValue);
    delete node->pCell;
    delete node;
    node = next;
  }
  _pFirst = _pLast = nullptr;
  _nNodes = 0;
  _pKey->set(nullptr);
}

void PointerBase::_reset(void* value) {
  Cell* cell = static_cast<Cell*>(_pKey->get());
  if (cell == nullptr) {
    if (value == nullptr) return;
    Node* node = nullptr;
    try {
      cell = new Cell{value};
      node = new Node{nullptr, nullptr, cell};
    } catch (...) {
      // If the first new threw, cell is still null and the delete does nothing. The value was
      // already handed over, so failure deletes it too.
      delete cell;
      _pDelete(value);
      throw;
    }
    {
      RegistryLock lock(&_nLock);
      node->pPrevious = _pLast;
      (_pLast != nullptr ? _pLast->pNext : _pFirst) = node;
      _pLast = node;
      ++_nNodes;
    }
    _pKey->set(cell);
    return;
  }
  // Setting the pointer already held must not delete it.
  if (cell->pValue == value) return;
  void* old = cell->pValue;
  // The new value goes in before the old one is deleted, so a deleter that calls _get on this
  // thread finds the new one.
  cell->pValue = value;
  if (old != nullptr) _pDelete(old);
}

void* PointerBase::_get() const noexcept {
  Cell const* cell = static_cast<Cell const*>(_pKey->get());
  return cell != nullptr ? cell->pValue : nullptr;
}

void* PointerBase::_checked() const {
  void* value = _get();
  // The site hosts know from the template's own source.
  if (value == nullptr) {
    ZNK_THROW_AT(PreconditionException, L"pT != 0", "operator*", "src/core/thread/infrastructure/LocalStorage", 172);
  }
  return value;
}

}  // namespace quembral::platform::core::thread::local
