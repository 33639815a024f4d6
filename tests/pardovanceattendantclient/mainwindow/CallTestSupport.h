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
using Core = CPardovanceAttendantClientCore;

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

// The sender's other records the tests expect.
template <class Record> Record OnExtension(int extension)
{
    Record command;
    command.extension = extension;
    return command;
}
inline ConsoleProtocol::SYouGotParkedNotificationRequest ParkedNotice(int parked, int status, int connectedTo,
                                                                      int type, int duration)
{
    ConsoleProtocol::SYouGotParkedNotificationRequest notice;
    notice.parkedExtension = parked;
    notice.callStatus = status;
    notice.connectedTo = connectedTo;
    notice.connectionType = type;
    notice.duration = duration;
    return notice;
}
inline ConsoleProtocol::SWaitingForParkNotification WaitingForPark(int party)
{
    ConsoleProtocol::SWaitingForParkNotification waiting;
    waiting.flag = party;
    return waiting;
}

// An expected message as its record, "Name {field value, ...}", the form Events() gives a sent one.
template <class Record> std::string Event(const Record& record)
{
    return GetMessageIDName(Record::kId).str() + " {" + FieldTexts(record) + "}";
}
inline std::string Pause(int ms)
{
    return "pause " + std::to_string(ms);
}

// A sent message as the record of its id (and, for a Command, of its sub-code) that the console
// writes; a message that this record does not write back element for element is marked so.
struct CSentEvent
{
    const CQWDMessage& sent;
    std::string text;
    template <class Record> void operator()()
    {
        if (!text.empty() || Record::kDirection != ConsoleProtocol::ToServer || Record::kId != sent.GetId())
            return;
        if constexpr (requires { Record::kCode; })
            if (Record::kCode != ConsoleProtocol::ReadCommandCode(sent))
                return;
        Record read;
        ConsoleProtocol::Read(sent, read);
        CQWDMessage written(Record::kId);
        ConsoleProtocol::Write(written, read);
        text = Event(read) + (Encoded(written) == Encoded(sent) ? "" : " with other elements");
    }
};
inline std::string SentEvent(const CQWDMessage& sent)
{
    CSentEvent event{sent, std::string()};
    ConsoleProtocol::ForEachMessage(event);
    return event.text.empty() ? GetMessageIDName(sent.GetId()).str() + " without a record" : event.text;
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
                m_pauses.push_back(Pause(static_cast<int>(ms)));
            });
    }
    // Each message sent, as its record, and each wait, in order (for tests that do not clear the
    // sent messages).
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
                all.push_back(SentEvent(sent[i]));
        }
        return all;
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
