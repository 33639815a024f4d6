/*
 * Builds the caller-id events the box sends, as binary messages written in hex or as a quoted text
 * line. IncomingEvent picks the form: SdmfMessage and MdmfMessage assemble bytes through Message,
 * which Hex makes printable, while CidEvent writes plain text. SentTexts repeats the same cuts and
 * substitutions for the call record, so a change to what an event carries must be made there too.
 * No state is kept between calls.
 */
#include "CSimCallerId.h"

#include <ctime>

namespace
{
// The longest texts that still fit the message's length byte.
const size_t kMaxNumber = 20;
const size_t kMaxName = 50;

// Wraps body as type, length, body and checksum. The length is one byte; at the limits above, an
// MDMF body takes 10 + 22 + 52 = 84 bytes.
std::string Message(int type, const std::string& body)
{
    std::string bytes;
    bytes += static_cast<char>(type);
    bytes += static_cast<char>(body.size());
    bytes += body;
    unsigned sum = 0;
    for (unsigned char c : bytes)
        sum += c;
    // The checksum brings the sum of all bytes to 0 modulo 256: a sum of 0x1F5 gives 0x0B. The
    // outer mask turns 0x100 into 0 when the sum is already a multiple of 256.
    bytes += static_cast<char>((0x100 - (sum & 0xFF)) & 0xFF);
    return bytes;
}

// Has no checksum of its own, as the one Message adds covers it.
std::string Parameter(int type, const std::string& data)
{
    std::string bytes;
    bytes += static_cast<char>(type);
    bytes += static_cast<char>(data.size());
    return bytes + data;
}

// Quotes enclose the fields of CidEvent and a carriage return ends it, so either inside a text
// would break the line.
std::string WithoutQuotes(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '"' && c != '\r' && c != '\n')
            out += c;
    return out;
}
} // namespace

bool CSimCallerId::ParseFormat(const std::string& text, ESimCallerIdFormat& format)
{
    // Matches against FormatName, so a new format needs an entry both in this list and in that
    // switch.
    for (ESimCallerIdFormat f : {SIM_CID_NONE, SIM_CID_SDMF, SIM_CID_MDMF, SIM_CID_V0})
        if (text == FormatName(f))
        {
            format = f;
            return true;
        }
    return false;
}

const char* CSimCallerId::FormatName(ESimCallerIdFormat format)
{
    switch (format)
    {
    case SIM_CID_SDMF:
        return "sdmf";
    case SIM_CID_MDMF:
        return "mdmf";
    case SIM_CID_V0:
        return "cid";
    case SIM_CID_NONE:
        break;
    }
    return "none";
}

std::string CSimCallerId::DateTimeNow()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    // Gives eight digits in local time, the length the messages take: 7 March, 14:05 is
    // "03071405".
    std::strftime(text, sizeof text, "%m%d%H%M", &local);
    return text;
}

std::string CSimCallerId::SdmfMessage(const std::string& dateTime, const std::string& number)
{
    std::string body = dateTime.substr(0, 8);
    if (number.empty())
        body += 'O';
    else
        body += number.substr(0, kMaxNumber);
    return Message(0x04, body);
}

std::string CSimCallerId::MdmfMessage(const std::string& dateTime, const std::string& number,
                                      const std::string& name)
{
    std::string body = Parameter(0x01, dateTime.substr(0, 8));
    // A missing or "P" number goes out as a letter under a different parameter type than a real
    // number; the name below works the same way.
    if (number.empty())
        body += Parameter(0x04, "O");
    else if (number == "P")
        body += Parameter(0x04, "P");
    else
        body += Parameter(0x02, number.substr(0, kMaxNumber));
    if (name.empty())
        body += Parameter(0x08, "O");
    else if (name == "P")
        body += Parameter(0x08, "P");
    else
        body += Parameter(0x07, name.substr(0, kMaxName));
    return Message(0x80, body);
}

std::string CSimCallerId::Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The unsigned char keeps the table index from going negative for bytes from 0x80 up.
    for (unsigned char c : bytes)
    {
        text += digits[c >> 4];
        text += digits[c & 0x0F];
    }
    return text;
}

std::string CSimCallerId::IncomingEvent(int line, ESimCallerIdFormat format, const std::string& number,
                                        const std::string& name, const std::string& dateTime)
{
    switch (format)
    {
    case SIM_CID_SDMF:
        return "LINE=" + std::to_string(line) + "\r\nMESG=" + Hex(SdmfMessage(dateTime, number));
    case SIM_CID_MDMF:
        return "LINE=" + std::to_string(line) + "\r\nMESG=" + Hex(MdmfMessage(dateTime, number, name));
    case SIM_CID_V0:
        return CidEvent(line, number, name);
    case SIM_CID_NONE:
        break;
    }
    return "";
}

void CSimCallerId::SentTexts(ESimCallerIdFormat format, const std::string& number, const std::string& name,
                             std::string& sentNumber, std::string& sentName)
{
    sentNumber.clear();
    sentName.clear();
    // "P" needs no case of its own, since it passes through unchanged.
    auto orReason = [](const std::string& text, size_t limit) { return text.empty() ? "O" : text.substr(0, limit); };
    switch (format)
    {
    case SIM_CID_SDMF:
        sentNumber = orReason(number, kMaxNumber);
        break;
    case SIM_CID_MDMF:
        sentNumber = orReason(number, kMaxNumber);
        sentName = orReason(name, kMaxName);
        break;
    case SIM_CID_V0:
        // This form is neither cut nor given a reason letter, so an empty text stays empty.
        sentNumber = WithoutQuotes(number);
        sentName = WithoutQuotes(name);
        break;
    case SIM_CID_NONE:
        break;
    }
}

std::string CSimCallerId::OutgoingEvent(int line, const std::string& digits)
{
    // Two-digit lines get the LINE form; others get a CID line with OUTGOING in the name field.
    if (line >= 10 && line <= 99)
        return "LINE=" + std::to_string(line) + "\r\nOUTGOING=" + digits + "\r\n";
    return CidEvent(line, digits, "OUTGOING");
}

std::string CSimCallerId::CidEvent(int line, const std::string& number, const std::string& name)
{
    const int box = line >= 900 ? line / 100 : line / 10;
    const int jack = line >= 900 ? line % 100 : line % 10;
    return "CID(0) Box = " + std::to_string(box) + " Line = " + std::to_string(jack) + " Name = \"" +
           WithoutQuotes(name) + "\" Number = \"" + WithoutQuotes(number) + "\"\r";
}
