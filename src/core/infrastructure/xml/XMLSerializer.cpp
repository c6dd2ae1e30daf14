/*
 * Writes an XML document piece by piece to an attached writer and remembers the open elements so
 * that it can write their end tags. A start tag is left open after startElement() to take
 * attributes, and the first content, child or end closes it; attributes must therefore come before
 * any content. currentElement keeps the element's name until content arrives, which is how
 * endElement() knows that the short form will do. Markup goes out through _raw() and caller text
 * that needs escaping through _escaped(), both into the same chain. Without an attached writer the
 * writing methods throw.
 */
#include <znk/xml/XMLSerializer.h>

#include "core/infrastructure/Report.h"
#include "core/infrastructure/xml/ChainReport.h"
#include "core/infrastructure/xml/XMLOutputStream.h"

#include <znk/memory/PooledHeap.h>
#include <znk/string/StringAlgorithm.h>
#include <znk/string/UTF8String.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <istream>
#include <new>

namespace quembral::platform::core::xml {

namespace {

constexpr wchar_t kDeclaration[] = L"<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
constexpr std::size_t kMaxIndent = 32;
constexpr wchar_t kIndentation[] = L"\n                                ";  // LF and 32 blanks
// 34 characters: the LF, 32 blanks and the terminating NUL.
static_assert(sizeof kIndentation / sizeof(wchar_t) == kMaxIndent + 2);
constexpr unsigned long kFirstNumberCapacity = 1024;
constexpr std::streamsize kInsertChunk = 16384;

// Null counts as empty text, so an absent prefix needs no check by the callers.
std::size_t Length(wchar_t const* text) { return text != nullptr ? std::wcslen(text) : 0; }

}  // namespace

XMLSerializer::XMLSerializer(ZNKUUID& idSource)
    : output(nullptr),
      idSource(idSource),
      startTagOpen(false),
      prettyPrinting(false),
      closeOnNewLine(false),
      numberBuffer(nullptr),
      numberCapacity(0) {}

XMLSerializer::~XMLSerializer() {
  try {
    detach();
  } catch (...) {
    ReportLostOutput();
  }
  delete[] numberBuffer;
}

// Clears output first, so the serializer is detached even if the writer fails. finish() is called
// here because the chain's destructor would only report a failure, not pass it on. The stack of
// open elements is left as it is.
void XMLSerializer::detach() {
  XMLOutputStream* chain = output;
  if (chain == nullptr) return;
  output = nullptr;
  try {
    chain->finish();
  } catch (...) {
    delete chain;
    throw;
  }
  delete chain;
}

void XMLSerializer::attach(io::IDataWriter* writer) {
  detach();
  if (writer == nullptr) return;
  void* memory = nullptr;
  try {
    memory = memory::PooledHeap::malloc(sizeof(XMLOutputStream));
  } catch (std::bad_alloc const&) {
  }
  if (memory == nullptr) ZNK_THROW(Exception, L"Failed to allocate buffered stream");
  try {
    output = ::new (memory) XMLOutputStream(writer);
  } catch (...) {
    // Global placement new does not free the memory when the constructor throws.
    memory::PooledHeap::free(memory, sizeof(XMLOutputStream));
    throw;
  }
}

void XMLSerializer::prettyPrint(bool on) { prettyPrinting = on; }

void XMLSerializer::_require(char const* function) const {
  if (output == nullptr) ZNK_THROW_AT(Exception, L"No output stream attached", function, ZNK_SOURCE_PATH, __LINE__);
}

void XMLSerializer::_raw(wchar_t const* text, std::size_t count) {
  // The chain keeps the last setting, so each piece sets its own. The count is in characters here
  // and in bytes from here on.
  output->setEscape(false);
  output->writeXML(text, static_cast<unsigned long>(count * sizeof(wchar_t)));
}

void XMLSerializer::_raw(wchar_t const* text) { _raw(text, Length(text)); }

void XMLSerializer::_escaped(wchar_t const* text, std::size_t count) {
  if (count == 0) return;
  output->setEscape(true);
  output->writeXML(text, static_cast<unsigned long>(count * sizeof(wchar_t)));
}

void XMLSerializer::_escaped(wchar_t const* text) { _escaped(text, Length(text)); }

// A TAB in an attribute value would read back as a blank (attribute value
// normalization), so it goes as a character reference.
void XMLSerializer::_attributeValue(wchar_t const* value) {
  // A value of a, TAB, b goes out as a&#x9;b. The reference has to be raw, or its ampersand would
  // be escaped.
  for (wchar_t const* tab; (tab = std::wcschr(value, L'\t')) != nullptr; value = tab + 1) {
    _escaped(value, static_cast<std::size_t>(tab - value));
    _raw(L"&#x9;", 5);
  }
  _escaped(value);
}

// Prefix and name are written one right after the other, so a separating colon must be part of the
// prefix.
void XMLSerializer::_attributeName(wchar_t const* name, wchar_t const* prefix) {
  _raw(L" ", 1);
  _escaped(prefix);
  _escaped(name);
  _raw(L"=\"", 2);
}

// Clearing currentElement marks the element as having content, so endElement() will write a full
// end tag.
void XMLSerializer::_closeStartTag() {
  _raw(L">", 1);
  startTagOpen = false;
  currentElement.clear();
}

// Writes the LF and one blank per level, up to 32: depth 3 gives three blanks, depth 40 gives 32.
void XMLSerializer::_indentation(std::size_t depth) { _raw(kIndentation, 1 + std::min(depth, kMaxIndent)); }

// Names lie one after another in elementStack, each ended by a NUL, with their offsets in
// elementStarts. With a and bc open, the offsets are 0 and 2, and the top is bc. There must be an
// open element, and the pointer holds only until the stack changes.
wchar_t const* XMLSerializer::_top() const { return elementStack.c_str() + elementStarts.back(); }

void XMLSerializer::emitXMLHeader() {
  _require("emitXMLHeader");
  _raw(kDeclaration, sizeof kDeclaration / sizeof(wchar_t) - 1);
}

void XMLSerializer::startElement(wchar_t const* name, wchar_t const* prefix) {
  _require("startElement");
  // currentElement need not be cleared here, because the new name replaces it below.
  if (startTagOpen) _raw(L">", 1);
  if (prettyPrinting) {
    // The root has depth 0 and gets just the LF, which also sets it apart from a declaration.
    _indentation(elementStarts.size());
    closeOnNewLine = false;
  }
  std::size_t const start = elementStack.size();
  if (prefix != nullptr) elementStack.append(prefix);
  if (name != nullptr) elementStack.append(name);
  std::size_t const tagLength = elementStack.size() - start;
  _raw(L"<", 1);
  _escaped(elementStack.c_str() + start, tagLength);
  elementStack.push_back(L'\0');
  elementStarts.push_back(start);
  currentElement.assign(elementStack, start, tagLength);
  startTagOpen = true;
}

void XMLSerializer::addAttribute(wchar_t const* name, wchar_t const* value, wchar_t const* prefix) {
  _require("addAttribute");
  // An absent or empty value leaves the whole attribute out.
  if (value == nullptr || value[0] == 0) return;
  _attributeName(name, prefix);
  _attributeValue(value);
  _raw(L"\"", 1);
}

void XMLSerializer::addURI(wchar_t const* name, wchar_t const* uri, wchar_t const* prefix) {
  _require("addURI");
  if (uri == nullptr || uri[0] == 0) return;
  // Encoded before the name is written, so that a failure here leaves no half-written attribute.
  string::WideString encoded(string::StringAlgorithm::UriEncode(uri));
  _attributeName(name, prefix);
  _escaped(encoded.string(), encoded.length());
  _raw(L"\"", 1);
}

void XMLSerializer::addCharacterData(wchar_t const* text) {
  _require("addCharacterData");
  if (startTagOpen) _closeStartTag();
  else if (elementStarts.empty()) ZNK_THROW(Exception, L"No open element");
  _escaped(text);
}

// A "]]>" in the text would end the section early, and a CR in it would
// read back as LF: both leave the section for a moment.
void XMLSerializer::addCDATA(wchar_t const* text) {
  _require("addCDATA");
  if (startTagOpen) _closeStartTag();
  else if (elementStarts.empty()) ZNK_THROW(Exception, L"No open element");
  _raw(L"<![CDATA[", 9);
  wchar_t const* run = text != nullptr ? text : L"";
  for (wchar_t const* p = run; *p != 0; ++p) {
    // The CR goes between two sections as a reference, because references are not recognized
    // inside CDATA.
    if (*p == L'\r') {
      _raw(run, static_cast<std::size_t>(p - run));
      _raw(L"]]>&#xd;<![CDATA[", 17);
      run = p + 1;
    } else if (p[0] == L']' && p[1] == L']' && p[2] == L'>') {
      // For a]]>b the first section takes a]] and the second starts with >b, so neither contains
      // the end mark.
      _raw(run, static_cast<std::size_t>(p - run) + 2);
      _raw(L"]]><![CDATA[", 12);
      run = p + 2;  // the '>' opens the next section
      ++p;
    }
  }
  _raw(run);
  _raw(L"]]>", 3);
}

// "--" may not appear in a comment, nor may it end in '-': a blank goes after
// every '-' that another '-' or the end of the text follows.
void XMLSerializer::addComment(wchar_t const* text) {
  _require("addComment");
  // No open element is required, as XML allows comments before and after the root.
  if (startTagOpen) _closeStartTag();
  _raw(L"<!--", 4);
  wchar_t const* run = text != nullptr ? text : L"";
  for (wchar_t const* p = run; *p != 0; ++p) {
    // The text a--b- becomes a- -b- with a blank at its end.
    if (p[0] == L'-' && (p[1] == L'-' || p[1] == 0)) {
      _raw(run, static_cast<std::size_t>(p - run) + 1);
      _raw(L" ", 1);
      run = p + 1;
    }
  }
  _raw(run);
  _raw(L"-->", 3);
}

void XMLSerializer::endElement(bool full) {
  _require("endElement");
  if (elementStarts.empty()) ZNK_THROW(Exception, L"No opened element");
  wchar_t const* top = _top();
  // Leaves out the NUL: with a and bc open the stack holds 5 characters, and 5 - 1 - 2 gives 2.
  std::size_t const topLength = elementStack.size() - 1 - elementStarts.back();
  // Equal names mean that the start tag is still open. An inner element of the same name does no
  // harm, since its own end clears currentElement.
  if (currentElement.compare(0, std::wstring::npos, top, topLength) == 0) {
    currentElement.clear();
    if (full) {
      _raw(L"></", 3);
      _raw(top, topLength);
      _raw(L">", 1);
    } else {
      _raw(L"/>", 2);
    }
  } else {
    // Set once a child has ended, so the end tag after children gets its own line, while an
    // element holding only text keeps its end tag beside the text.
    if (closeOnNewLine) _indentation(elementStarts.size() - 1);
    _raw(L"</", 2);
    _raw(top, topLength);
    _raw(L">", 1);
  }
  elementStack.resize(elementStarts.back());
  elementStarts.pop_back();
  startTagOpen = false;
  if (prettyPrinting) closeOnNewLine = true;
}

void XMLSerializer::indent() {
  _require("indent");
  if (startTagOpen) _closeStartTag();
  _indentation(elementStarts.size());
}

unsigned long long XMLSerializer::tagDepth() const { return elementStarts.size(); }

char const* XMLSerializer::nextUUID(bool base64) { return idSource.next(base64); }

void XMLSerializer::writeIndentation(unsigned long depth) {
  _require("writeIndentation");
  _indentation(depth);
}

// Copies the bytes unescaped and past the encoder, so they must already be UTF-8 markup. With
// close set, an open start tag is ended first and the element counts as having content; otherwise
// the bytes land inside the open tag.
void XMLSerializer::insertXMLStream(std::istream* stream, bool close) {
  _require("insertXMLStream");
  if (stream == nullptr) ZNK_THROW(Exception, L"No input stream specified");
  if (close) {
    if (startTagOpen) _closeStartTag();
    currentElement.clear();
  }
  char chunk[kInsertChunk];
  while (stream->good()) {
    stream->read(chunk, kInsertChunk);
    std::streamsize const got = stream->gcount();
    // The last read usually comes up short and ends the loop, but its bytes still count: 20000
    // bytes go out as 16384 and 3616.
    if (got > 0) output->write(chunk, static_cast<unsigned long>(got));
  }
}

// Formats all values into one reused buffer, separated by blanks, before anything is written: 1, 2
// and 3 give 1 2 3. The format must take the value and then a wide string for the separator.
template <typename T>
void XMLSerializer::_numbers(wchar_t const* name, T const* values, unsigned long count, wchar_t const* prefix,
                             wchar_t const* format) {
  _require("addAttribute");
  if (values == nullptr || count == 0)
    ZNK_THROW_AT(Exception, L"No values provided for attribute", "addAttribute", ZNK_SOURCE_PATH, __LINE__);
  if (numberBuffer == nullptr) {
    numberBuffer = new wchar_t[kFirstNumberCapacity];
    numberCapacity = kFirstNumberCapacity;
  }
  std::size_t used = 0;
  for (unsigned long i = 0; i < count; ++i) {
    bool const last = i + 1 == count;
    for (;;) {
      // If 1020 of 1024 characters are used and a number does not fit in the last 4, the buffer
      // doubles and the number is tried again with 1028. A failure with that much room cannot be
      // due to space, so it throws.
      std::size_t const room = numberCapacity - used;
      int n = std::swprintf(numberBuffer + used, room, format, values[i], last ? L"" : L" ");
      if (n >= 0 && static_cast<std::size_t>(n) < room) {
        used += static_cast<std::size_t>(n);
        break;
      }
      // glibc answers -1 for a short buffer and for an encoding error
      // alike; no single number needs more than a few dozen characters.
      if (room > kFirstNumberCapacity) ZNK_THROW_AT(Exception, L"Failed to format attribute value", "addAttribute", ZNK_SOURCE_PATH, __LINE__);
      auto* grown = new wchar_t[numberCapacity * 2];
      std::wmemcpy(grown, numberBuffer, used);
      delete[] numberBuffer;
      numberBuffer = grown;
      numberCapacity *= 2;
    }
  }
  numberBuffer[used] = 0;
  // swprintf takes the decimal separator from the current locale. The length in used is not
  // counted again, so the repair must not change it.
  string::StringAlgorithm::RepairDecimalSeparators(numberBuffer);
  if (used == 0) return;
  _attributeName(name, prefix);
  _raw(numberBuffer, used);
  _raw(L"\"", 1);
}

void XMLSerializer::addAttribute(wchar_t const* name, int value, wchar_t const* prefix) {
  addAttribute(name, &value, 1, prefix);
}

void XMLSerializer::addAttribute(wchar_t const* name, int const* values, unsigned long count, wchar_t const* prefix) {
  _numbers(name, values, count, prefix, L"%d%ls");
}

void XMLSerializer::addAttribute(wchar_t const* name, float const& value, wchar_t const* prefix) {
  addAttribute(name, &value, 1, prefix);
}

void XMLSerializer::addAttribute(wchar_t const* name, float const* values, unsigned long count,
                                 wchar_t const* prefix) {
  // Nine significant digits are enough to read any finite float back unchanged; 0.1f is written as
  // 0.100000001.
  _numbers(name, values, count, prefix, L"%.9g%ls");
}

void XMLSerializer::addAttribute(wchar_t const* name, double const& value, wchar_t const* prefix) {
  addAttribute(name, &value, 1, prefix);
}

void XMLSerializer::addAttribute(wchar_t const* name, double const* values, unsigned long count,
                                 wchar_t const* prefix) {
  // A double needs 17 digits for the same, so 0.1 is written as 0.10000000000000001.
  _numbers(name, values, count, prefix, L"%.17g%ls");
}

}  // namespace quembral::platform::core::xml
