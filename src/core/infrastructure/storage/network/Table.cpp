/*
 * Maps a two-part content hash to a token and lets concurrent callers agree on who builds a
 * missing one. An entry with a null token is a reservation: its maker builds the token while other
 * null callers of findOrInsert wait. Map changes run under the exclusive lock and lookups under
 * the shared one, and no lock is held while waiting.
 */
#include <znk/storage/network/Table.h>

#include "core/thread/infrastructure/AtomicLock.h"

#include <sched.h>

namespace quembral::platform::core::storage::network {

namespace {

using Word = unsigned long;
constexpr Word kReadValue = 2;

constexpr unsigned long long kFnvOffset = 0xcbf29ce484222325ull;
constexpr unsigned long long kFnvPrime = 0x100000001b3ull;
constexpr unsigned long long kGolden = 0x9e3779b97f4a7c13ull;

// The 64-bit mix of Jenkins' lookup8.
inline void Mix(unsigned long long& a, unsigned long long& b, unsigned long long& c) {
  a = (a - b - c) ^ (c >> 43);
  b = (b - c - a) ^ (a << 9);
  c = (c - a - b) ^ (b >> 8);
  a = (a - b - c) ^ (c >> 38);
  b = (b - c - a) ^ (a << 23);
  c = (c - a - b) ^ (b >> 5);
  a = (a - b - c) ^ (c >> 35);
  b = (b - c - a) ^ (a << 49);
  c = (c - a - b) ^ (b >> 11);
  a = (a - b - c) ^ (c >> 12);
  b = (b - c - a) ^ (a << 18);
  c = (c - a - b) ^ (b >> 22);
}

}  // namespace

Table::tHash Table::hash(unsigned char const* data, unsigned long length) const {
  unsigned long long fnv = kFnvOffset;
  for (unsigned long i = 0; i < length; ++i) fnv = (fnv ^ data[i]) * kFnvPrime;
  // Bytes are added one at a time (not packed into words as in stock
  // lookup8), so published hashes depend on exactly this form.
  unsigned long long a = kGolden, b = kGolden, c = kGolden;
  unsigned long i = 0;
  // Five bytes take one round here, then data[3] goes to b, data[4] to a, and c gains 16, the bit
  // count of the leftover bytes only. Empty input skips the loop but is still mixed once.
  for (; length - i >= 3; i += 3) {
    a += data[i];
    b += data[i + 1];
    c += data[i + 2];
    Mix(a, b, c);
  }
  unsigned long const left = length - i;
  if (left == 2) {
    b += data[i];
    a += data[i + 1];
  } else if (left == 1) {
    a += data[i];
  }
  c += 8 * left;
  Mix(a, b, c);
  return tHash{fnv, c};
}

Table::TokenPtr Table::_claim(tHash const& hash, TokenPtr const& token, teEntry& state) {
  // Lookup and insertion share one lock, so of several callers only one can find the hash absent
  // and become the builder.
  thread::AtomicCompareAndSwapLock<Word> guard(&_nLock);
  auto const found = _oEntries.find(hash);
  if (found == _oEntries.end()) {
    state = eAbsent;
    _oEntries.emplace(hash, token);
    return token;
  }
  if (!found->second) {
    state = eReserved;
    // A caller with a token fulfils the reservation, while a null caller leaves it and learns that
    // it must wait.
    if (token) found->second = token;
    return token;
  }
  state = eStored;
  return found->second;
}

Table::TokenPtr Table::_look(tHash const& hash, teEntry& state) {
  thread::AtomicCompareAndSwapReadLock<Word> guard(&_nLock, kReadValue, 0, &_nReaders);
  auto const found = _oEntries.find(hash);
  if (found == _oEntries.end()) {
    state = eAbsent;
    return TokenPtr();
  }
  state = found->second ? eStored : eReserved;
  return found->second;
}

Table::tHash Table::insert(tHash const& hash, TokenPtr const& token) {
  thread::AtomicCompareAndSwapLock<Word> guard(&_nLock);
  // An entry already present is kept, so a stored token is not replaced.
  _oEntries.emplace(hash, token);
  return hash;
}

// A null result makes the caller the builder: it must call again with the token, or erase the
// hash, or the waiters keep spinning. With a token, the answer is the one stored first, which may
// be another caller's.
Table::TokenPtr Table::findOrInsert(tHash const& hash, TokenPtr token) {
  teEntry state;
  token = _claim(hash, token, state);
  // Only a null caller that met another's placeholder waits.
  while (!token && state == eReserved) {
    ::sched_yield();
    token = _look(hash, state);
    // The reservation was abandoned: this caller becomes the builder.
    if (state == eAbsent) token = _claim(hash, TokenPtr(), state);
  }
  return token;
}

Table::TokenPtr Table::find(tHash const& hash) {
  teEntry state;
  // Null stands for both absent and reserved; this call does not wait.
  return _look(hash, state);
}

void Table::erase(tHash const& hash) {
  thread::AtomicCompareAndSwapLock<Word> guard(&_nLock);
  // Also withdraws a reservation, after which one waiter takes over as builder.
  _oEntries.erase(hash);
}

}  // namespace quembral::platform::core::storage::network
