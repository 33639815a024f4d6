/*
 * Reads and builds small pieces of a Xerces DOM tree, and answers separate questions about files
 * and numbers. The readers look for a direct child element by its exact name, then take its text
 * or a deep copy. The bool and int writers turn their value into text and go through
 * AppendTextElement, which appends the new element last in its parent. Text is converted between
 * UTF-8 and UTF-16 by CXmlPlatform on the way in and out.
 */
#include "DomUtil.h"

#include "XmlPlatform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace xercesc;

namespace
{
bool NameEquals(const DOMNode* node, const char* name)
{
    return CXmlPlatform::ToUtf8(node->getNodeName()) == name;
}

const DOMNode* FirstChildElement(const DOMNode* parent, const char* name)
{
    if (!parent || !name)
        return nullptr;
    for (const DOMNode* child = parent->getFirstChild(); child; child = child->getNextSibling())
    {
        if (child->getNodeType() == DOMNode::ELEMENT_NODE && NameEquals(child, name))
            return child;
    }
    return nullptr;
}

std::u16string Wide(const std::string& text)
{
    return CXmlPlatform::FromUtf8(text);
}
} // namespace

bool GetElementText(const DOMNode* element, CString& out)
{
    if (!element)
        return false;
    // Only direct text children count, and the last one wins: x<b/>y gives "y", not "xy".
    const DOMNode* lastText = nullptr;
    for (const DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling())
    {
        if (child->getNodeType() == DOMNode::TEXT_NODE)
            lastText = child;
    }
    if (!lastText)
        return false;
    out = CXmlPlatform::ToUtf8(lastText->getNodeValue());
    return true;
}

bool GetChildElementText(const DOMNode* parent, const char* name, CString& out)
{
    return GetElementText(FirstChildElement(parent, name), out);
}

bool CloneChildElement(const DOMNode* parent, const char* name, DOMNode*& out)
{
    out = nullptr;
    const DOMNode* child = FirstChildElement(parent, name);
    if (!child)
        return false;
    // The copy has no parent, so releasing the source tree's nodes one by one does not release it.
    out = child->cloneNode(true);
    return true;
}

void AppendTextElement(DOMDocument* document, DOMElement* parent, const std::string& name,
                       const std::string& text)
{
    DOMElement* element = document->createElement(Wide(name).c_str());
    element->appendChild(document->createTextNode(Wide(text).c_str()));
    parent->appendChild(element);
}

void AppendBoolElement(DOMDocument* document, const std::string& name, DOMElement* parent, bool value)
{
    AppendTextElement(document, parent, name, value ? "1" : "0");
}

void AppendIntElement(DOMDocument* document, const std::string& name, DOMElement* parent, int value)
{
    AppendTextElement(document, parent, name, std::to_string(value));
}

bool FileExists(const CString& path)
{
    if (path.IsEmpty())
        return false;
    struct stat info;
    if (stat(path.GetString(), &info) == 0)
        return true;
    // Patterns are tried only after stat, so a file whose real name holds "*" is still found.
    if (path.FindOneOf("*?") < 0)
        return false;
    glob_t matches = {};
    bool found = glob(path.GetString(), GLOB_NOSORT, nullptr, &matches) == 0 && matches.gl_pathc > 0;
    globfree(&matches);
    return found;
}

CString MakeTempFileName(const CString& prefix, const CString& extension)
{
    std::string name =
        "./" + std::string(prefix.IsEmpty() ? "PardovanceCFGTmp_" : prefix.GetString()) + "XXXXXX.tmp";
    // The 4 is the length of ".tmp", which must follow the six X characters that mkstemps
    // replaces.
    int fd = mkstemps(name.data(), 4);
    if (fd < 0)
        return CString();
    close(fd);
    unlink(name.c_str());
    if (!extension.IsEmpty())
        name = name.substr(0, name.size() - 3) + extension.Left(3).str();
    return CString(name);
}

int AtoiClamped(const char* text)
{
    if (!text)
        return 0;
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    // An overflowing strtol returns LONG_MAX or LONG_MIN, so it is clamped here as well:
    // "99999999999" gives 2147483647.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}
