#pragma once

// Names the cache derives from identifiers: a container's directory name and
// the name of an entry's add lock. Both are byte-exact parts of the folder
// layout that other processes rely on.

#include <znk/string/WideString.h>

#include <string>

namespace quembral::platform::core::storage::cache {

// CRC-32 of the identifier's code units as 4-byte units, least significant
// byte first.
unsigned int IdentifierChecksum(string::WideString const& identifier);

// The directory name: the checksum printed with "%x", then the identifier's
// last 24 characters (all of it when shorter) with every "/" and blank
// turned into "_".
string::WideString TortureId(string::WideString const& identifier);

// The name of an entry's add lock inside its container directory, from the
// checksum of the entry identifier: "%x" + ".lock".
std::string EntryLockName(string::WideString const& identifier);

// UTF-8 form of a path for the system calls.
std::string ToUTF8(string::WideString const& text);

}  // namespace quembral::platform::core::storage::cache
