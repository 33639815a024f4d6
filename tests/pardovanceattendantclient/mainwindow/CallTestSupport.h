// The fixture of the call action tests: the standard site with the operator at 201 (11001), the
// messages sent decoded as ints and texts, and the waits the logic asks for recorded in order
// (nothing sleeps).
#pragma once

#include "Archive.h"
#include "ConsoleProtocol.h"
#include "ConsoleStrings.h"
#include "ConsoleTestSupport.h"
#include "File.h"

#include <functional>

#include <string>
#include <variant>
#include <vector>

namespace calltest
{
using Element = std::variant<int, std::string>;
using Core = CPardovanceAttendantClientCore;

// The elements of a message as ints and texts; a buffer or another type shows as "<type n>".
inline std::vector<Element> Decode(const CQWDMessage& message)
{
    std::vector<Element> elements;
    for (int i = 0; i < message.GetNbElements(); ++i)
    {
        QWDDataType type = message.GetDataTypeAt(i);
        if (type == QWDTypeInt)
        {
            int value = 0;
            message.GetAt(i, value);
            elements.emplace_back(value);
        }
        else if (type == QWDTypeString)
        {
            CString value;
            message.GetAt(i, value);
            elements.emplace_back(value.str());
        }
        else
            elements.emplace_back("<type " + std::to_string(static_cast<int>(type)) + ">");
    }
    return elements;
}

// A record's fields as "name value" texts, in order.
struct CFieldTexts
{
    std::string text;
    void operator()(const char* name, const int32_t& value) { Add(name, std::to_string(value)); }
    void operator()(const char* name, const ConsoleProtocol::Long& value)
    {
        Add(name, std::to_string(value.value));
    }
    void operator()(const char* name, const CString& value) { Add(name, "'" + value.str() + "'"); }
    template <class T> void operator()(const char* name, const T&) { Add(name, "..."); }
    void Add(const char* name, const std::string& value)
    {
        text += (text.empty() ? "" : ", ") + std::string(name) + " " + value;
    }
};

template <class Record> std::string FieldTexts(const Record& record)
{
    CFieldTexts texts;
    const_cast<Record&>(record).Fields(texts);
    return texts.text;
}

inline std::vector<BYTE> Encoded(const CQWDMessage& message)
{
    CQWDMessage copy(message);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        copy.Serialize(ar);
        ar.Flush();
    }
    return file.Detach();
}

// Whether a sent message is the expected record: read as that record it has the same fields, and
// it is the message the console writes for the record (the same elements of the same types).
template <class Record>::testing::AssertionResult IsRecord(const CQWDMessage& sent, const Record& expected)
{
    Record read;
    ConsoleProtocol::Read(sent, read);
    if (sent.GetId() != Record::kId || FieldTexts(read) != FieldTexts(expected))
        return ::testing::AssertionFailure()
               << "sent " << GetMessageIDName(sent.GetId()) << " {" << FieldTexts(read) << "}, expected "
               << GetMessageIDName(Record::kId) << " {" << FieldTexts(expected) << "}";
    CQWDMessage written(Record::kId);
    ConsoleProtocol::Write(written, expected);
    if (Encoded(sent) != Encoded(written))
        return ::testing::AssertionFailure()
               << "sent {" << FieldTexts(read) << "} with other elements than its record";
    return ::testing::AssertionSuccess();
}

// The expected commands, by their records.
inline ConsoleProtocol::SCommandDial Dial(int extension, const char* number, int external)
{
    ConsoleProtocol::SCommandDial command;
    command.extension = extension;
    command.number = number;
    command.external = external;
    return command;
}
inline ConsoleProtocol::SCommandFlash Flash(int extension, int digit)
{
    ConsoleProtocol::SCommandFlash command;
    command.extension = extension;
    command.digit = digit;
    return command;
}
inline ConsoleProtocol::SCommandHangup Hangup(int extension)
{
    ConsoleProtocol::SCommandHangup command;
    command.extension = extension;
    return command;
}
// Pickup, Forward and TransferParked: two numbers.
template <class Record> Record Parties(int first, int second)
{
    Record command;
    command.first = first;
    command.second = second;
    return command;
}
// BlindTransfer and Redirect: the extension and the target as text.
template <class Record> Record ToTarget(int extension, const char* target)
{
    Record command;
    command.extension = extension;
    command.target = target;
    return command;
}

// A case's expectation of the one message it sends.
using ExpectedMessage = std::function<::testing::AssertionResult(const CQWDMessage&)>;
template <class Record> ExpectedMessage Expect(Record record)
{
    return [record](const CQWDMessage& sent) { return IsRecord(sent, record); };
}

class CallCommands : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        LogIn("201");
        LoadSite();
        ClearSent();
        // A wait is recorded with the number of messages sent before it; nothing sleeps.
        m_core->SetPause(
            [this](UINT ms)
            {
                m_pauseAt.push_back(SentAll().size());
                m_pauses.push_back("pause " + std::to_string(ms));
            });
    }
    // Each message sent as "id:" and its elements, and each wait, in order (for tests that do not
    // clear the sent messages).
    std::vector<std::string> Events()
    {
        std::vector<std::string> all;
        size_t pauses = 0;
        std::vector<CQWDMessage> sent = SentAll();
        for (size_t i = 0; i <= sent.size(); ++i)
        {
            while (pauses < m_pauseAt.size() && m_pauseAt[pauses] == i)
                all.push_back(m_pauses[pauses++]);
            if (i < sent.size())
                all.push_back(Text(sent[i]));
        }
        return all;
    }
    static std::string Text(const CQWDMessage& message)
    {
        std::string text = std::to_string(message.GetId()) + ":";
        for (const Element& e : Decode(message))
        {
            if (const int* n = std::get_if<int>(&e))
                text += " " + std::to_string(*n);
            else
                text += " '" + std::get<std::string>(e) + "'";
        }
        return text;
    }
    void OwnStatus(int status) { m_core->OnMessage(Msg(ExtensionStatusChanged, 1, 11001L, status)); }
    void ExpectBox(UINT id, const CString& text = CString())
    {
        ASSERT_EQ(m_view.m_boxes.size(), 1u);
        EXPECT_EQ(m_view.m_boxes[0].text, text.IsEmpty() ? ConsoleLoadString(id) : text);
        EXPECT_EQ(m_view.m_boxes[0].caption, "Halvendrix Console");
        EXPECT_EQ(m_view.m_boxes[0].type & MB_TYPEMASK, static_cast<UINT>(MB_OK));
    }

    std::vector<std::string> m_pauses;
    std::vector<size_t> m_pauseAt;
};

class CallButtons : public CallCommands
{
protected:
    // A row of the own calls, as the Communications Manager reports it.
    void CallInfo(int status, int connectedTo, int type, const char* name = "", const char* number = "")
    {
        m_core->OnMessage(Msg(CallInfoSystem, status, 11001, connectedTo, type, 0, name, number, 11001));
    }
    int ExtRow(int url)
    {
        int index = -1;
        EXPECT_TRUE(m_core->FindExtIndexFor(0, url, index));
        return index;
    }
    int LineRow(int line)
    {
        int index = -1;
        EXPECT_TRUE(m_core->FindLineIndexFor(line, index));
        return index;
    }
    // The own extension's record as the model keeps it.
    CExtensionData Own() { return m_core->GetExtensionMapData(1, 11001); }
};

} // namespace calltest
