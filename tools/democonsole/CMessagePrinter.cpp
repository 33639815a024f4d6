/*
 * Prints a message by finding the protocol record type that fits its id. ForEachMessage offers the
 * record types to CRecordFinder, which reads the message into the matching one and lets its Fields
 * function hand names and values to CFieldPrinter.
 */
#include "CMessagePrinter.h"

#include "ConsoleProtocol.h"
#include "QWDMessageIDs.h"

#include <sstream>

namespace
{
using namespace ConsoleProtocol;

// The limit leaves out the dots: with maxText 60, a text of 61 characters becomes 60 characters
// and "...".
std::string Shorten(const std::string& text, size_t maxText)
{
    std::string out;
    for (char c : text)
        out += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    if (out.size() > maxText)
        out = out.substr(0, maxText) + "...";
    return out;
}

class CFieldPrinter
{
public:
    CFieldPrinter(std::ostringstream& out, size_t maxText) : m_out(out), m_maxText(maxText) {}

    void operator()(const char* name, const int32_t& value) { Field(name) << value; }
    void operator()(const char* name, const Long& value) { Field(name) << value.value; }
    void operator()(const char* name, const CString& value)
    {
        Field(name) << '"' << Shorten(value.str(), m_maxText) << '"';
    }
    void operator()(const char* name, const Buffer& value) { Field(name) << value.bytes.size() << " bytes"; }
    // A field without a value prints nothing, not even its name or a separating blank.
    template <class T> void operator()(const char* name, const std::optional<T>& value)
    {
        if (value)
            (*this)(name, *value);
    }
    template <class Entry> void operator()(const char* name, const std::vector<Entry>& entries)
    {
        Field(name) << '[';
        bool bFirstEntry = true;
        for (const Entry& entry : entries)
        {
            if (!bFirstEntry)
                m_out << ", ";
            bFirstEntry = false;
            // Each entry gets a printer of its own on the same stream, so the blank-before-field
            // rule starts anew: two entries print as [URL=1 status=4, URL=2 status=0].
            CFieldPrinter inner(m_out, m_maxText);
            inner.m_bFirst = true;
            // Fields is called on a non-const entry; the printer takes the values by const
            // reference and changes none.
            const_cast<Entry&>(entry).Fields(inner);
        }
        m_out << ']';
    }

private:
    std::ostringstream& Field(const char* name)
    {
        if (!m_bFirst)
            m_out << ' ';
        m_bFirst = false;
        m_out << name << '=';
        return m_out;
    }

    std::ostringstream& m_out;
    size_t m_maxText;
    bool m_bFirst = true;
};

// Finds the record of the message's id in the server-to-console direction and prints its fields.
struct CRecordFinder
{
    const CNetMessage& message;
    std::ostringstream& out;
    size_t maxText;
    bool bFound = false;

    template <class Record> void operator()()
    {
        // The direction is compared too, so a record that only a console sends is not used to read
        // a received message with the same id.
        if (bFound || Record::kId != message.GetId() || Record::kDirection != EDirection::ToConsole)
            return;
        bFound = true;
        Record record;
        Read(message, record);
        CFieldPrinter printer(out, maxText);
        record.Fields(printer);
    }
};
} // namespace

std::string DescribeConsoleMessage(const CNetMessage& message, size_t maxText)
{
    std::ostringstream out;
    out << GetMessageIDName(message.GetId()).GetString();
    std::ostringstream fields;
    CRecordFinder finder{message, fields, maxText};
    ForEachMessage(finder);
    // With no matching record only the element count can be told, for example "3 elements" after
    // the name. A matched record without printed fields leaves the name alone.
    if (!finder.bFound && message.GetNbElements() > 0)
        fields << message.GetNbElements() << " elements";
    if (!fields.str().empty())
        out << ' ' << fields.str();
    return out.str();
}
