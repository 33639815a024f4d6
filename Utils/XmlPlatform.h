// The XML library (Xerces-C) for the whole process: initialised once, on first use, and terminated
// once when the process exits. Every reader and writer of the system's XML files calls
// CXmlPlatform::Initialize before it touches the library; it is safe to call from any thread.
#pragma once

#include <memory>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XercesDefs.hpp>

class CXmlPlatform
{
public:
    // Throws CXmlError with the library's message when the library cannot start.
    static void Initialize();

    // Library text (UTF-16) as UTF-8 bytes, and back. A null text gives "".
    static std::string ToUtf8(const XMLCh* text);
    static std::u16string FromUtf8(const std::string& text);
};

// A failure of the XML library, with its message as UTF-8.
class CXmlError
{
public:
    explicit CXmlError(std::string message) : m_szMessage(std::move(message)) {}
    const std::string& GetMessage() const { return m_szMessage; }

private:
    std::string m_szMessage;
};

// A DOM parse of one document held in memory, with the parser settings every reader uses: no
// validation, no namespace processing, no external DTD or entity is loaded, entity expansion is
// bounded, warnings and errors are ignored and a fatal error ends the parse.
class CXmlDocumentParser
{
public:
    CXmlDocumentParser();
    ~CXmlDocumentParser();
    CXmlDocumentParser(const CXmlDocumentParser&) = delete;
    CXmlDocumentParser& operator=(const CXmlDocumentParser&) = delete;

    // Parses the bytes; throws CXmlError with the library's message when they are not a
    // well-formed document. The document stays owned by this parser.
    xercesc::DOMDocument* ParseMemory(const std::string& bytes);
    // Reads the whole file and parses it; a file that cannot be read is a CXmlError too.
    xercesc::DOMDocument* ParseFile(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The text with the markup characters & < > " ' written as entities and "\r" as a character
// reference, so that it reads back unchanged from element content or an attribute value. Control
// characters that an XML document cannot hold at all are left out.
std::string XmlEscape(const std::string& text);
