/*
 * Starts Xerces-C once for the process, converts between its UTF-16 text and UTF-8, parses
 * documents into DOM trees and escapes text for writing. A parser object first starts the library,
 * then builds its Xerces parser and applies the settings. A file is read whole and goes through
 * the same memory parse, where the library's exceptions become CXmlError. The text conversions do
 * not start the library themselves, so Initialize must have run before them.
 */
#include "XmlPlatform.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>

using namespace xercesc;

namespace
{
std::once_flag g_initOnce;

void TerminateAtExit()
{
    XMLPlatformUtils::Terminate();
}

// Warnings and errors are ignored (the documents are not validated); a fatal error ends the parse.
class FatalErrorHandler : public ErrorHandler
{
public:
    void warning(const SAXParseException&) override {}
    void error(const SAXParseException&) override {}
    // The throw leaves the library's parse call and is caught in ParseMemory, which turns it into
    // a CXmlError.
    void fatalError(const SAXParseException& e) override { throw e; }
    void resetErrors() override {}
};

// No entity or DTD from outside the document is ever fetched.
class NoExternalEntities : public XMLEntityResolver
{
public:
    InputSource* resolveEntity(XMLResourceIdentifier*) override
    {
        // The source refers to this array without copying it, hence the static storage. The source
        // itself is allocated because the parser deletes it after use.
        static const XMLByte empty[1] = {0};
        return new MemBufInputSource(empty, 0, "", false);
    }
};
} // namespace

void CXmlPlatform::Initialize()
{
    // When the lambda throws, call_once leaves the flag unset, so a later call tries again;
    // Terminate is registered only after a start that succeeded.
    std::call_once(g_initOnce,
                   []
                   {
                       try
                       {
                           XMLPlatformUtils::Initialize();
                       }
                       catch (const XMLException& e)
                       {
                           throw CXmlError(ToUtf8(e.getMessage()));
                       }
                       std::atexit(TerminateAtExit);
                   });
}

std::string CXmlPlatform::ToUtf8(const XMLCh* text)
{
    if (!text || !*text)
        return std::string();
    // The transcoder owns its buffer, so the bytes are copied out before it goes; length() counts
    // bytes, two for an "é".
    TranscodeToStr utf8(text, "UTF-8");
    return std::string(reinterpret_cast<const char*>(utf8.str()), utf8.length());
}

std::u16string CXmlPlatform::FromUtf8(const std::string& text)
{
    if (text.empty())
        return std::u16string();
    TranscodeFromStr wide(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "UTF-8");
    return std::u16string(wide.str(), wide.length());
}

struct CXmlDocumentParser::Impl
{
    XercesDOMParser parser;
    FatalErrorHandler errors;
    NoExternalEntities entities;
    SecurityManager security;
};

CXmlDocumentParser::CXmlDocumentParser()
{
    // The library must be running before Impl is made, because Impl constructs a Xerces parser.
    CXmlPlatform::Initialize();
    m_impl = std::make_unique<Impl>();
    XercesDOMParser& parser = m_impl->parser;
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    parser.setXMLEntityResolver(&m_impl->entities);
    // Nested references add up: one entity of ten references, each to an entity of ten more, takes
    // 1 + 10 + 100 = 111 expansions and passes the limit.
    m_impl->security.setEntityExpansionLimit(100);
    parser.setSecurityManager(&m_impl->security);
    parser.setErrorHandler(&m_impl->errors);
}

CXmlDocumentParser::~CXmlDocumentParser() = default;

DOMDocument* CXmlDocumentParser::ParseMemory(const std::string& bytes)
{
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "document", false);
    try
    {
        // Frees the documents of earlier calls, so a DOMDocument pointer from a previous parse is
        // dead from here on.
        m_impl->parser.resetDocumentPool();
        m_impl->parser.parse(source);
    }
    catch (const SAXParseException& e)
    {
        throw CXmlError(CXmlPlatform::ToUtf8(e.getMessage()));
    }
    catch (const XMLException& e)
    {
        throw CXmlError(CXmlPlatform::ToUtf8(e.getMessage()));
    }
    catch (const DOMException& e)
    {
        throw CXmlError(CXmlPlatform::ToUtf8(e.getMessage()));
    }
    catch (const OutOfMemoryException&)
    {
        throw CXmlError("Out of memory");
    }
    DOMDocument* document = m_impl->parser.getDocument();
    if (!document || !document->getDocumentElement())
        throw CXmlError("The document has no root element");
    return document;
}

DOMDocument* CXmlDocumentParser::ParseFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CXmlError("Could not open file: " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        throw CXmlError("Could not read file: " + path);
    return ParseMemory(bytes.str());
}

std::string XmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Each input character is handled once, so text that already looks escaped is escaped again:
    // "&lt;" becomes "&amp;lt;".
    for (char ch : text)
    {
        switch (ch)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        // A parser turns a literal carriage return into a line feed, while the reference keeps it.
        case '\r':
            out += "&#13;";
            break;
        default:
            // Without the cast, bytes of multi-byte UTF-8 characters would be negative where char
            // is signed and be dropped as control characters.
            if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n')
                break; // not allowed anywhere in an XML 1.0 document
            out += ch;
        }
    }
    return out;
}
