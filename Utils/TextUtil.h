// Character-class checks and small string edits used by the dialogs and the address book.
#pragma once

#include "CString.h"
#include "WinGeometry.h"

#include <string>

// True when left < x < right and top < y < bottom: points on an edge are outside.
bool IsPointInsideRect(const RECT& rect, const POINT& point);
// The checks are true when every character is of the class (so also for an empty text).
bool IsAlphaNumSpaceUnderscore(const CString& text); // ASCII letters, digits, " ", "_"
bool IsAlphaNumDotDash(const CString& text);         // ASCII letters, digits, ".", "-"
bool IsAlphaNumeric(const CString& text);            // ASCII letters, digits
bool IsAllDigits(const CString& text);               // 0-9
// Removes leading and trailing blanks (" " only; tabs stay).
void TrimSpaces(CString& text);
// The digits 0-9 of the text, in order.
std::string ExtractDigits(const std::string& text);
// The digits that tell a telephone number apart: those of the text, without the country code 1 in
// front of a ten-digit number ("1-613-555-0000" and "(613) 555-0000" both give "6135550000").
std::string PhoneNumberDigits(const std::string& text);
// True when the two texts are two different telephone numbers: each has digits and their
// PhoneNumberDigits differ, whatever the dashes, blanks and brackets between them and whether the
// country code 1 is written ("613-555-0000", "6135550000" and "16135550000" are one number). A
// text without a digit is no number.
bool IsAnotherPhoneNumber(const std::string& a, const std::string& b);
// A copy with every "'" written as "''".
std::string EscapeSqlQuotes(const std::string& text);
