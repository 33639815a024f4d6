// The phone book as a comma-separated text file, one entry a line: the name, a comma and the
// number, lines ended by carriage return and line feed. A name holding a comma, a quote or a line
// break is written in double quotes (quotes doubled) so that it comes back whole; every other line
// is written as it stands.
//
// Reading takes a line "name,digits" followed by anything but commas and letters; the number is
// every digit after the comma (so "Ann,555 123" gives 555123). Files above 1 MiB and lines above
// 1024 bytes are refused; names and numbers reach the database only as bound values.
#pragma once

#include "AddressBookEntry.h"
#include "AddressBookRules.h"
#include "CString.h"

#include <string>
#include <vector>

class UserDataAccessManager;

namespace PhoneBookCsv
{
constexpr size_t kMaxFileBytes = 1024 * 1024;
constexpr size_t kMaxLineBytes = 1024;
constexpr int kMaxEntries = AddressBookRules::kMaxEntries;
constexpr size_t kMaxNumberDigits = 32;

// One field as written: quoted only when it must be.
std::string CsvField(const std::string& text);
// The file text of the entries.
std::string ExportText(const std::vector<AddressBookEntry>& entries);
// Reads one line (without its line end); false when it is not an entry.
bool ParseLine(const std::string& line, std::string& name, std::string& number);
// The entries of a file text in file order; lines that are not entries are logged and skipped.
std::vector<AddressBookEntry> ParseText(const std::string& text);

// What an export or import ended with, and the messages to show, in order.
struct Outcome
{
    std::vector<CString> messages;
    int imported = 0;
    int failed = 0;
    bool written = false;
};
// Writes the address book ordered by name to the file (created even when the book is empty).
Outcome Export(UserDataAccessManager& store, const std::string& path);
// Whether an import may start (the book holds fewer than 100 entries); the message otherwise.
bool CanImport(UserDataAccessManager& store, CString& message);
// Adds the file's entries whose numbers the book does not have yet, up to 100 entries.
Outcome Import(UserDataAccessManager& store, const std::string& path);
} // namespace PhoneBookCsv
