#pragma once

#include <znk/export.h>
#include <znk/io/IDataWriter.h>
#include <znk/uuid/ZNKUUID.h>

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace quembral::platform::core::xml {

// Writes one XML document as UTF-8 to a host's writer, strictly in the order
// of the calls. A start tag stays open for attributes until the next piece
// of content (or the end) closes it; an element without content is written
// as an empty-element tag. Text is buffered: the writer sees the last of it
// only on detach(), on a new attach() or on destruction.
//
// The destructors are not exported: create the serializer with new and
// delete it through a pointer.
class ZNK_API XMLSerializer {
 public:
  class XMLOutputStream;

  explicit XMLSerializer(ZNKUUID& idSource);
  ZNK_HIDDEN virtual ~XMLSerializer();
  XMLSerializer(XMLSerializer const&) = delete;
  XMLSerializer& operator=(XMLSerializer const&) = delete;

  // Lets go of the current writer (its pending text is written first) and
  // writes to the given one from now on; null only lets go. The open
  // elements stay open, so a document can go on on another writer.
  void attach(io::IDataWriter* writer);
  // Writes the pending text to the writer and lets go of it, also when that
  // write fails (the failure is then passed on).
  void detach();
  void prettyPrint(bool on);

  void emitXMLHeader();
  // prefix may be null; it carries its own colon ("xs:").
  void startElement(wchar_t const* name, wchar_t const* prefix);
  // A null or empty value writes nothing.
  void addAttribute(wchar_t const* name, wchar_t const* value, wchar_t const* prefix);
  // The value is the percent-encoded URI.
  void addURI(wchar_t const* name, wchar_t const* uri, wchar_t const* prefix);
  void addCharacterData(wchar_t const* text);
  void addCDATA(wchar_t const* text);
  void addComment(wchar_t const* text);
  // full: a start and end tag pair instead of an empty-element tag.
  void endElement(bool full);
  void indent();
  unsigned long long tagDepth() const;
  // The next identifier of the source, as text (false) or Base64 (true);
  // valid until the source's next text-returning call.
  char const* nextUUID(bool base64);

  // Numeric attribute values, separated by one blank.
  ZNK_HIDDEN void addAttribute(wchar_t const* name, int value, wchar_t const* prefix);
  ZNK_HIDDEN void addAttribute(wchar_t const* name, int const* values, unsigned long count,
                                                  wchar_t const* prefix);
  ZNK_HIDDEN void addAttribute(wchar_t const* name, float const& value, wchar_t const* prefix);
  ZNK_HIDDEN void addAttribute(wchar_t const* name, float const* values, unsigned long count,
                                                  wchar_t const* prefix);
  ZNK_HIDDEN void addAttribute(wchar_t const* name, double const& value, wchar_t const* prefix);
  ZNK_HIDDEN void addAttribute(wchar_t const* name, double const* values, unsigned long count,
                                                  wchar_t const* prefix);
  // Copies the stream's bytes unchanged into the document (they must be
  // UTF-8 XML). close: the open start tag is closed first.
  ZNK_HIDDEN void insertXMLStream(std::istream* stream, bool close);
  ZNK_HIDDEN void writeIndentation(unsigned long depth);

 private:
  ZNK_HIDDEN void _require(char const* function) const;
  ZNK_HIDDEN void _raw(wchar_t const* text, std::size_t count);
  ZNK_HIDDEN void _raw(wchar_t const* text);
  ZNK_HIDDEN void _escaped(wchar_t const* text, std::size_t count);
  ZNK_HIDDEN void _escaped(wchar_t const* text);
  ZNK_HIDDEN void _attributeValue(wchar_t const* value);
  ZNK_HIDDEN void _attributeName(wchar_t const* name, wchar_t const* prefix);
  ZNK_HIDDEN void _closeStartTag();
  ZNK_HIDDEN void _indentation(std::size_t depth);
  template <typename T>
  ZNK_HIDDEN void _numbers(wchar_t const* name, T const* values, unsigned long count, wchar_t const* prefix,
                wchar_t const* format);
  ZNK_HIDDEN wchar_t const* _top() const;

  XMLOutputStream* output;
  ZNKUUID& idSource;
  bool startTagOpen;
  bool prettyPrinting;  // prettyPrint is the name of its setter
  bool closeOnNewLine;
  std::wstring currentElement;
  // The open elements' names, innermost last, each followed by a zero unit,
  // with the offset where each begins: no allocation per element.
  std::wstring elementStack;
  std::vector<std::size_t> elementStarts;
  wchar_t* numberBuffer;
  unsigned long long numberCapacity;
};

}  // namespace quembral::platform::core::xml
