#pragma once

#include <znk/exception/Exception.h>
#include <znk/export.h>
#include <znk/io/IDataReader.h>
#include <znk/memory/PooledHeap.h>
#include <znk/string/WideString.h>
#include <znk/tracer/ISink.h>

struct XML_ParserStruct;

namespace quembral::platform::core::xml {

class XMLParser;

// The host's receiver of XML events. Names and attributes are NUL-terminated
// UTF-8; attributes alternate name and value and end with a null pointer;
// character data is not terminated and one run may come in several calls.
// Namespace declarations are never delivered: they arrive as attributes.
//
// An exception thrown here is reported and dropped, and parsing goes on. To
// end the parse with false, report through parserSink() (error, assertion or
// exception); info and warning only pass to the host's sink.
class XMLCallback {
 public:
  virtual ~XMLCallback() {}
  virtual void startElement(char const* name, char const** attributes) = 0;
  virtual void endElement(char const* name) = 0;
  virtual void startNamespaceDecl(char const* /*prefix*/, char const* /*uri*/) {}
  virtual void endNamespaceDecl(char const* /*prefix*/) {}
  virtual void characterData(char const* text, int length) = 0;

 protected:
  XMLCallback() : _pParser(nullptr) {}
  XMLCallback(XMLCallback const&) : _pParser(nullptr) {}
  XMLCallback& operator=(XMLCallback const&) { return *this; }

  // The parser's reporting face; null before a parser took this callback.
  tracer::ISink* parserSink() const;
  // Suspends the running parse; parseDocument then answers true at once and
  // the next call resumes.
  void stopParser();

  // The parser this callback is attached to (set by initializeParser).
  XMLParser* _pParser;

 private:
  friend class XMLParser;
};

// Reads an XML document from a host's reader in 4096-byte chunks through
// Expat and hands its events to the callback. The parser is used by one
// thread at a time; the callback runs inside parseDocument.
class ZNK_API XMLParser : private tracer::ISink {
 public:
  // sink may be null; it receives the parser's error reports and what the
  // callback reports through parserSink().
  XMLParser(XMLCallback* callback, tracer::ISink* sink);
  ~XMLParser() override;
  XMLParser(XMLParser const&) = delete;
  XMLParser& operator=(XMLParser const&) = delete;

  // Ready for a new document: before each further document and after a
  // failed parse.
  void initializeParser();
  // True when the document ended or the parse was suspended (call again to
  // resume); false when it failed (reported) and needs initializeParser().
  virtual bool parseDocument(io::IDataReader* reader);
  // Suspends the running parse; throws when Expat refuses (the parse is
  // already suspended or finished), after which the parser needs
  // initializeParser().
  void stopParser();
  // Frees the Expat parser; from inside a callback the release waits until
  // Expat has returned, and that parseDocument answers false.
  void releaseParser();

  static void StartElementHandler(void* callback, char const* name, char const** attributes);
  static void EndElementHandler(void* callback, char const* name);
  static void CharacterDataHandler(void* callback, char const* text, int length);
  static void StartNamespaceDeclHandler(void* callback, char const* prefix, char const* uri);
  static void EndNamespaceDeclHandler(void* callback, char const* prefix);

  ZNK_POOLED_ALLOCATION

 private:
  friend class XMLCallback;
  enum teRelease { eKeep, eParser, eParserAndBuffer };
  enum teOutcome { eGoOn, eTrue, eFalse };

  ZNK_HIDDEN void info(string::WideString text, unsigned long long code,
                                          unsigned long threadId) override;
  ZNK_HIDDEN void warning(string::WideString text, unsigned long long code,
                                             unsigned long threadId) override;
  ZNK_HIDDEN void error(string::WideString text, unsigned long long code,
                                           unsigned long threadId) override;
  ZNK_HIDDEN void assertion(string::WideString text, unsigned long threadId) override;
  ZNK_HIDDEN void exception(string::WideString text, unsigned long threadId) override;
  ZNK_HIDDEN void exception(Exception const& e, unsigned long threadId) override;

  ZNK_HIDDEN string::WideString _error(wchar_t const* message);
  ZNK_HIDDEN void _release(teRelease what);
  ZNK_HIDDEN void _stopForReport();
  ZNK_HIDDEN teOutcome _conclude(int status);
  ZNK_HIDDEN unsigned long _chunk(unsigned long held, unsigned long read, bool* final);

  char* _pBuffer;
  XML_ParserStruct* _pXMLParser;
  XMLCallback* _pCallback;
  tracer::ISink* _pSink;
  bool _bFinished;
  bool _bStopped;
  // Inside XML_Parse or XML_ResumeParser: the Expat parser must outlive it.
  bool _bParsing;
  teRelease _eReleasePending;
  // The stream's first two bytes decide whether it is UTF-16, whose zero
  // bytes are data.
  unsigned char _aLead[2];
  unsigned char _nLead;
  bool _bFirstByteHeld;
};

inline tracer::ISink* XMLCallback::parserSink() const { return _pParser; }

inline void XMLCallback::stopParser() {
  if (_pParser != nullptr) _pParser->stopParser();
}

}  // namespace quembral::platform::core::xml
