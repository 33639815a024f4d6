// Small DOM and file helpers shared by the readers and writers of the system's XML files.
#pragma once

#include "CString.h"

#include <string>

#include <xercesc/dom/DOM.hpp>

// The first child element of parent named exactly name: when it has a text child, out receives the
// value of its last text child (UTF-8) and the result is true; otherwise false and out is unchanged.
bool GetChildElementText(const xercesc::DOMNode* parent, const char* name, CString& out);
// The same for the element itself; false for a null element or one without a text child.
bool GetElementText(const xercesc::DOMNode* element, CString& out);
// out becomes a deep copy of the first child element named name (null when there is none); true
// when one was found. The caller releases the copy.
bool CloneChildElement(const xercesc::DOMNode* parent, const char* name, xercesc::DOMNode*& out);

void AppendTextElement(xercesc::DOMDocument* document, xercesc::DOMElement* parent, const std::string& name,
                       const std::string& text);
void AppendBoolElement(xercesc::DOMDocument* document, const std::string& name, xercesc::DOMElement* parent,
                       bool value);
void AppendIntElement(xercesc::DOMDocument* document, const std::string& name, xercesc::DOMElement* parent,
                      int value);

// True when a file or folder exists at path; a path holding "*" or "?" matches by pattern.
bool FileExists(const CString& path);
// The name of a new, unused temporary file in the current folder, made with prefix (default
// "PardovanceCFGTmp_"); a non-empty extension replaces the name's three-letter extension.
CString MakeTempFileName(const CString& prefix, const CString& extension);

// C library atoi, without its undefined behaviour on overflow: leading blanks skipped, digits up
// to the first non-digit, 0 without digits, clamped to the int range.
int AtoiClamped(const char* text);
