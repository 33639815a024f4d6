/*
 * Turns address book entries into comma-separated text and back, and moves that text between a
 * file and the user's store. An export reads the store, formats the entries and writes them in one
 * go. An import checks for room, loads the whole file, cuts it into lines, parses them and adds
 * the entries whose numbers are new. ParseText and ParseLine both walk quoted names, so a change
 * to the quoting rules must be made in both and in CsvField.
 */
#include "PhoneBookCsv.h"

#include "DialogStrings.h"
#include "Logger.h"
#include "TextUtil.h"
#include "UserDataAccessManager.h"

#include <boost/regex.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace PhoneBookCsv
{
namespace
{
// What follows the name's comma: digits, then anything but commas and letters.
const boost::regex& NumberPart()
{
    static const boost::regex expression("([0-9]{1,})([^\\,a-zA-Z]{0,})");
    return expression;
}

bool TakeNumber(const std::string& rest, std::string& number)
{
    // The whole rest of the line must match, and it must start with a digit: "Ann, 555" is refused
    // for the blank. The carriage return left at the end of a line passes as part of the second
    // group.
    boost::smatch match;
    if (!boost::regex_match(rest, match, NumberPart()))
        return false;
    number = ExtractDigits(rest);
    return number.size() <= kMaxNumberDigits;
}

bool ReadFile(const std::string& path, std::string& text, CString& message)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        message = DlgLoadString(IDS_FILE_NOT_OPENED);
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0)
    {
        message = DlgLoadString(IDS_FILE_NOT_OPENED);
        return false;
    }
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<size_t>(size) > kMaxFileBytes)
    {
        PV_LOG_ERR << "phonebook file of " << size << " bytes refused: " << path;
        message = DlgLoadString(IDS_FILE_TOO_LARGE);
        return false;
    }
    in.seekg(0);
    text.assign(static_cast<size_t>(size), '\0');
    in.read(text.data(), size);
    return static_cast<bool>(in) || in.eof();
}
} // namespace

std::string CsvField(const std::string& text)
{
    // A name such as Ann "Bo" needs quoting and comes out as "Ann ""Bo""".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
    {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string ExportText(const std::vector<AddressBookEntry>& entries)
{
    std::string text;
    for (const AddressBookEntry& entry : entries)
        text += CsvField(entry.getName()) + "," + CsvField(entry.getNumber()) + "\r\n";
    return text;
}

bool ParseLine(const std::string& line, std::string& name, std::string& number)
{
    if (line.size() > kMaxLineBytes || line.find('\0') != std::string::npos)
        return false;
    if (!line.empty() && line[0] == '"')
    {
        // A quoted name: quotes inside are doubled; the closing quote is followed by the comma.
        std::string value;
        size_t i = 1;
        for (; i < line.size(); ++i)
        {
            if (line[i] != '"')
                value += line[i];
            else if (i + 1 < line.size() && line[i + 1] == '"')
                value += line[++i];
            else
                break;
        }
        // Here i stands on the closing quote. In "Lee, Ann",555 that is index 9, the comma is at
        // 10 and the number starts at 11. A missing closing quote, a missing comma or an empty
        // name refuses the line.
        if (i >= line.size() || i + 1 >= line.size() || line[i + 1] != ',' || value.empty())
            return false;
        if (!TakeNumber(line.substr(i + 2), number))
            return false;
        name = value;
        return true;
    }
    // Without quotes the first comma ends the name. "Ann,555,123" is refused because the number
    // part may not hold a comma.
    size_t comma = line.find(',');
    if (comma == std::string::npos || comma == 0)
        return false;
    if (!TakeNumber(line.substr(comma + 1), number))
        return false;
    name = line.substr(0, comma);
    return true;
}

std::vector<AddressBookEntry> ParseText(const std::string& text)
{
    std::vector<AddressBookEntry> entries;
    size_t start = 0;
    while (start < text.size())
    {
        // A quoted name may hold line breaks: its line ends at the first line feed after the closing
        // quote. A quote that does not close within a line's length leaves the line at its line feed.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (text[start] == '"')
        {
            size_t i = start + 1;
            while (i < text.size() && i - start <= kMaxLineBytes)
            {
                if (text[i] == '"')
                {
                    if (i + 1 < text.size() && text[i + 1] == '"')
                    {
                        // Steps over both quotes of a doubled pair, so the second is not mistaken
                        // for the closing one.
                        i += 2;
                        continue;
                    }
                    size_t after = text.find('\n', i);
                    end = after == std::string::npos ? text.size() : after;
                    break;
                }
                ++i;
            }
        }
        std::string line = text.substr(start, end - start);
        // Skips the line feed; after a last line without one, start lies beyond the text and the
        // loop ends.
        start = end + 1;
        std::string name, number;
        if (ParseLine(line, name, number))
            entries.emplace_back(name, number);
        else if (!line.empty() && line != "\r")
            PV_LOG_ERR << "discarding line " << line.substr(0, 200);
    }
    return entries;
}

Outcome Export(UserDataAccessManager& store, const std::string& path)
{
    PV_TRACE("PhoneBookCsv::Export");
    Outcome outcome;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
    {
        PV_LOG_ERR << "cannot create " << path;
        outcome.messages.push_back(DlgLoadString(IDS_FILE_NOT_WRITTEN));
        return outcome;
    }
    // The file has already been created here, so an empty book leaves an empty file as well as the
    // message.
    std::vector<AddressBookEntry> entries = store.getAllAddressBookEntries(true);
    if (entries.empty())
        outcome.messages.push_back(DlgLoadString(IDS_PHONEBOOK_NOTHING_TO_EXPORT));
    out << ExportText(entries);
    out.close();
    // Read after closing, because buffered data may fail to reach the disk only then.
    outcome.written = static_cast<bool>(out);
    if (!outcome.written)
    {
        PV_LOG_ERR << "writing " << path << " failed";
        outcome.messages.push_back(DlgLoadString(IDS_FILE_NOT_WRITTEN));
    }
    return outcome;
}

bool CanImport(UserDataAccessManager& store, CString& message)
{
    if (store.getAddressBookEntriesCount() >= kMaxEntries)
    {
        message = DlgLoadString(IDS_PHONEBOOK_FULL);
        return false;
    }
    return true;
}

Outcome Import(UserDataAccessManager& store, const std::string& path)
{
    PV_TRACE("PhoneBookCsv::Import");
    Outcome outcome;
    CString message;
    if (!CanImport(store, message))
    {
        outcome.messages.push_back(message);
        return outcome;
    }
    std::string text;
    if (!ReadFile(path, text, message))
    {
        outcome.messages.push_back(message);
        return outcome;
    }
    int size = store.getAddressBookEntriesCount();
    for (const AddressBookEntry& candidate : ParseText(text))
    {
        // A row id of -1 means the number is not in the book. Entries are stored one by one, so a
        // number repeated in the file is found the second time and skipped.
        if (store.findAddressBookEntryByNumber(candidate.getNumber()).getRowId() == -1)
        {
            if (store.addAddressBookEntry(candidate))
            {
                ++outcome.imported;
                ++size;
            }
            else
                ++outcome.failed;
        }
        // With 98 entries stored and five new ones in the file, two are added before the import
        // stops here with the partial message.
        if (size >= kMaxEntries)
        {
            outcome.messages.push_back(DlgLoadString(IDS_PHONEBOOK_PARTIAL_IMPORT));
            break;
        }
    }
    if (outcome.imported > 0)
        outcome.messages.push_back(CString(std::to_string(outcome.imported)) +
                                   DlgLoadString(IDS_PHONEBOOK_ENTRIES_IMPORTED));
    else
        outcome.messages.push_back(DlgLoadString(IDS_PHONEBOOK_NOTHING_IMPORTED));
    if (outcome.failed > 0)
        outcome.messages.push_back(CString(std::to_string(outcome.failed)) +
                                   DlgLoadString(IDS_PHONEBOOK_ENTRIES_FAILED));
    return outcome;
}
} // namespace PhoneBookCsv
