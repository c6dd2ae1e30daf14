/*
 * Feeds a reader's bytes to Expat in chunks and passes the resulting events to an XMLCallback. For
 * each chunk parseDocument() reads, lets _chunk() find the length and the end, calls Expat and has
 * _conclude() turn the status into go on, true or false. No exception may cross Expat, so a
 * failure inside a callback travels as a flag or as a pending release that _conclude() picks up.
 * Once an error has released the parser, initializeParser() must run before another document can
 * be parsed.
 */
#include <znk/xml/XMLParser.h>

#include "core/infrastructure/Report.h"
#include "core/infrastructure/xml/ErrorText.h"

#include <znk/memory/PointerTraits.h>
#include <znk/reporting/ReportingEntry.h>

#include <expat.h>

namespace quembral::platform::core::xml {

namespace {

constexpr unsigned long kChunkBytes = 4096;

constexpr wchar_t kParseError[] = L"XML Error detected while parsing document";
constexpr wchar_t kCallbackError[] = L"An error was detected in the callback while parsing document";
constexpr wchar_t kReadError[] =
    L"Exception occured while reading document stream in quembral::platform::core::xml::XMLParser::parseDocument()";
constexpr wchar_t kStopError[] = L"XML Error detected while stopping parser";

// Runs one callback operation; what it throws is reported and dropped so
// that Expat, a C library, never unwinds.
template <typename Call>
void Trapped(wchar_t const* report, Call call) noexcept {
  try {
    call();
  } catch (...) {
    // Reporting can throw as well, and an exception leaving a noexcept function would end the
    // program.
    try {
      GetReportingEntry()->exception(string::WideString(report), 0);
    } catch (...) {
    }
  }
}

// The pointer is the one given to XML_SetUserData, so it must have been stored as an XMLCallback
// pointer for this cast to hold.
XMLCallback* Callback(void* data) { return static_cast<XMLCallback*>(data); }

}  // namespace

XMLParser::XMLParser(XMLCallback* callback, tracer::ISink* sink)
    : _pBuffer(nullptr),
      _pXMLParser(nullptr),
      _pCallback(callback),
      _pSink(sink),
      _bFinished(false),
      _bStopped(false),
      _bParsing(false),
      _eReleasePending(eKeep),
      _aLead{0, 0},
      _nLead(0),
      _bFirstByteHeld(false) {
  initializeParser();
}

XMLParser::~XMLParser() {
  if (_pXMLParser != nullptr) XML_ParserFree(_pXMLParser);
  if (_pBuffer != nullptr) memory::PointerTraits<char>::_ArrayDeletor(_pBuffer);
}

// Also readies the object for another document: it replaces the parser and resets the state of the
// last parse. The buffer is kept if there is one and allocated again if an error released it.
void XMLParser::initializeParser() {
  if (_pCallback == nullptr) ZNK_THROW(PreconditionException, L"_pCallback != __null");
  if (_pBuffer == nullptr) _pBuffer = new char[kChunkBytes];
  if (_pXMLParser != nullptr) XML_ParserFree(_pXMLParser);
  _pXMLParser = nullptr;
  _bFinished = false;
  _bStopped = false;
  _eReleasePending = eKeep;
  _nLead = 0;
  _bFirstByteHeld = false;
  _pXMLParser = XML_ParserCreate(nullptr);
  if (_pXMLParser == nullptr) ZNK_THROW(PostconditionException, L"_pXMLParser != __null");
  XML_SetUserData(_pXMLParser, _pCallback);
  XML_SetElementHandler(_pXMLParser, &XMLParser::StartElementHandler, &XMLParser::EndElementHandler);
  XML_SetCharacterDataHandler(_pXMLParser, &XMLParser::CharacterDataHandler);
  _pCallback->_pParser = this;
}

// Frees at once when Expat is not running. Called from inside a callback, it only notes the
// request, and the stronger of two requests wins; _conclude() carries it out after Expat has
// returned.
void XMLParser::_release(teRelease what) {
  if (what == eKeep) return;
  if (_bParsing) {
    // Expat is still on the stack: abort it, free it once it has returned.
    if (_eReleasePending < what) _eReleasePending = what;
    // XML_FALSE makes the stop final, so the parse cannot be resumed on a parser that is about to
    // be freed.
    XML_StopParser(_pXMLParser, XML_FALSE);
    return;
  }
  if (_pXMLParser != nullptr) XML_ParserFree(_pXMLParser);
  _pXMLParser = nullptr;
  if (what == eParserAndBuffer && _pBuffer != nullptr) {
    memory::PointerTraits<char>::_ArrayDeletor(_pBuffer);
    _pBuffer = nullptr;
  }
}

// The buffer stays allocated, ready for the next initializeParser().
void XMLParser::releaseParser() { _release(eParser); }

string::WideString XMLParser::_error(wchar_t const* message) {
  // Code and line are read first, because the release below may free the parser they come from.
  XML_Error const code = XML_GetErrorCode(_pXMLParser);
  XML_Size const line = XML_GetCurrentLineNumber(_pXMLParser);
  _release(eParserAndBuffer);
  string::WideString const text(message);
  GetReportingEntry()->error(text, code, 0);
  if (_pSink != nullptr) _pSink->error(text, code, 0);
  // A stop asked for by the callback can arrive here without an Expat error, and then there is no
  // detail to add.
  if (code == XML_ERROR_NONE) return string::WideString(L"");
  string::WideString detail = ErrorText(XML_ErrorString(code), static_cast<unsigned long>(line));
  if (_pSink != nullptr) _pSink->error(detail, 0, 0);
  return detail;
}

// Only a stream Expat reads as UTF-16 (a byte-order mark, or a zero among
// its first two bytes) carries zero bytes as data; it ends with a read of
// nothing. Any other stream may end its text with a NUL, and a lone NUL
// ends the document. The new bytes start at held.
unsigned long XMLParser::_chunk(unsigned long held, unsigned long read, bool* final) {
  auto const* bytes = reinterpret_cast<unsigned char const*>(_pBuffer) + held;
  // The first two bytes of the document are collected across reads, since the first read may bring
  // only one.
  for (unsigned long i = 0; _nLead < 2 && i < read; ++i) _aLead[_nLead++] = bytes[i];
  // The bytes FF FE give 0xFFFE. Until both are known, 0x100 stands in, which matches neither
  // byte-order mark.
  unsigned const pair = _nLead == 2 ? (_aLead[0] << 8 | _aLead[1]) : 0x100;
  bool const utf16 =
      _nLead > 0 && (_aLead[0] == 0 || (_nLead == 2 && (_aLead[1] == 0 || pair == 0xFEFF || pair == 0xFFFE)));
  // A read of 10 bytes ending in a NUL passes 9 on. Just one NUL is dropped per read.
  if (!utf16 && read > 0 && bytes[read - 1] == 0) --read;
  *final = held + read == 0;
  return held + read;
}

// Settles what one run of Expat means for the loop. A pending release comes first, as the abort it
// caused would otherwise be reported as a second error.
XMLParser::teOutcome XMLParser::_conclude(int status) {
  if (_eReleasePending != eKeep) {
    // The failure that asked for the release has been reported already.
    teRelease const what = _eReleasePending;
    _eReleasePending = eKeep;
    _release(what);
    return eFalse;
  }
  teOutcome outcome = eGoOn;
  if (status == XML_STATUS_ERROR) {
    _error(kParseError);
    outcome = eFalse;
  } else if (status == XML_STATUS_SUSPENDED) {
    // A suspended parse counts as success; the next parseDocument() resumes it.
    outcome = eTrue;
  } else {
    XML_ParsingStatus state;
    XML_GetParsingStatus(_pXMLParser, &state);
    if (state.parsing == XML_FINISHED) {
      _bFinished = true;
      outcome = eTrue;
    }
  }
  // Checked last, so that a failure reported by the callback overrides a parse that was suspended
  // or even finished.
  if (_bStopped) {
    _error(kCallbackError);
    outcome = eFalse;
  }
  return outcome;
}

// Answers true when the document is finished or the parse was suspended, and false after an error.
// A reader's exception is reported and passed on, with parser and buffer released.
bool XMLParser::parseDocument(io::IDataReader* reader) {
  if (_pXMLParser == nullptr) {
    _error(kParseError);
    return false;
  }
  XML_ParsingStatus state;
  XML_GetParsingStatus(_pXMLParser, &state);
  teOutcome outcome = eGoOn;
  if (state.parsing == XML_FINISHED) {
    _bFinished = true;
    return true;
  }
  // Expat may still hold unparsed input from the last chunk, so that is worked off before the
  // reader is asked for more.
  if (state.parsing == XML_SUSPENDED) {
    _bParsing = true;
    XML_Status const status = XML_ResumeParser(_pXMLParser);
    _bParsing = false;
    outcome = _conclude(status);
  }
  while (outcome == eGoOn) {
    // Expat settles the encoding on its first chunk, a single byte too: a
    // lone first byte waits for the next read, so that a UTF-16 stream
    // without a byte-order mark is taken as such however reads split it.
    unsigned long const held = _bFirstByteHeld ? 1 : 0;
    unsigned long got = 0;
    try {
      got = reader->read(_pBuffer + held, kChunkBytes - held);
    } catch (...) {
      _error(kReadError);
      throw;
    }
    if (_nLead == 0 && got == 1) {
      bool unused;
      // Called only to record the first byte in _aLead; the length and the end flag are not used.
      _chunk(0, got, &unused);
      _bFirstByteHeld = true;
      continue;
    }
    // If the read after a held byte brings nothing, that byte goes to Expat as a chunk that is not
    // final, and the next empty read ends the document.
    _bFirstByteHeld = false;
    bool final = false;
    unsigned long const length = _chunk(held, got, &final);
    // Needs no guard to reset it, because the handlers let no exception out of Expat.
    _bParsing = true;
    XML_Status const status = XML_Parse(_pXMLParser, _pBuffer, static_cast<int>(length), final);
    _bParsing = false;
    outcome = _conclude(status);
  }
  return outcome == eTrue;
}

// Suspends the parse so that it can be resumed. Expat refuses this when the parser is already
// suspended or finished; the error is then reported, the parser released and an exception thrown.
void XMLParser::stopParser() {
  if (XML_StopParser(_pXMLParser, XML_TRUE) == XML_STATUS_OK) return;
  string::WideString const text = _error(kStopError);
  ZNK_THROW(Exception, text.string());
}

void XMLParser::StartElementHandler(void* callback, char const* name, char const** attributes) {
  Trapped(L"Trapped unhandled exception in quembral::platform::core::xml::XMLParser::StartElementHandler",
          [&] { Callback(callback)->startElement(name, attributes); });
}

void XMLParser::EndElementHandler(void* callback, char const* name) {
  Trapped(L"Trapped unhandled exception in quembral::platform::core::xml::XMLParser::EndElementHandler",
          [&] { Callback(callback)->endElement(name); });
}

void XMLParser::CharacterDataHandler(void* callback, char const* text, int length) {
  Trapped(L"Trapped unhandled exception in quembral::platform::core::xml::XMLParser::CharacterDataHandler",
          [&] { Callback(callback)->characterData(text, length); });
}

void XMLParser::StartNamespaceDeclHandler(void* callback, char const* prefix, char const* uri) {
  Trapped(L"Trapped unhandled exception in quembral::platform::core::xml::XMLParser::StartNamespaceDeclHandler",
          [&] { Callback(callback)->startNamespaceDecl(prefix, uri); });
}

void XMLParser::EndNamespaceDeclHandler(void* callback, char const* prefix) {
  Trapped(L"Trapped unhandled exception in quembral::platform::core::xml::XMLParser::EndNamespaceDeclHandler",
          [&] { Callback(callback)->endNamespaceDecl(prefix); });
}

// The callback's reports: info and warning only pass on; the others also
// stop the parse, which then ends with false.
void XMLParser::_stopForReport() {
  // The flag is what makes _conclude() answer false, since a suspended parse by itself would count
  // as success.
  _bStopped = true;
  if (_pXMLParser != nullptr) XML_StopParser(_pXMLParser, XML_TRUE);
}

void XMLParser::info(string::WideString text, unsigned long long code, unsigned long threadId) {
  if (_pSink != nullptr) _pSink->info(text, code, threadId);
}

void XMLParser::warning(string::WideString text, unsigned long long code, unsigned long threadId) {
  if (_pSink != nullptr) _pSink->warning(text, code, threadId);
}

void XMLParser::error(string::WideString text, unsigned long long code, unsigned long threadId) {
  // The stop comes before the sink is told, so it holds even if the sink throws.
  _stopForReport();
  if (_pSink != nullptr) _pSink->error(text, code, threadId);
}

void XMLParser::assertion(string::WideString text, unsigned long threadId) {
  _stopForReport();
  if (_pSink != nullptr) _pSink->assertion(text, threadId);
}

void XMLParser::exception(string::WideString text, unsigned long threadId) {
  _stopForReport();
  if (_pSink != nullptr) _pSink->exception(text, threadId);
}

void XMLParser::exception(Exception const& e, unsigned long threadId) {
  _stopForReport();
  if (_pSink != nullptr) _pSink->exception(e, threadId);
}

}  // namespace quembral::platform::core::xml
