// The fixture of the call action tests: the standard site with the operator at 201 (11001), the
// messages sent decoded as ints and texts, and the waits the logic asks for recorded in order
// (nothing sleeps).
#pragma once

#include "ConsoleProtocol.h"
#include "ConsoleStrings.h"
#include "ConsoleTestSupport.h"

#include <functional>

#include <string>
#include <variant>
#include <vector>

namespace calltest
{

// A case's expectation of the one message it sends.
using ExpectedMessage = std::function<::testing::AssertionResult(const CQWDMessage&)>;
template <class Record> ExpectedMessage Expect(Record record)
{
    return [record](const CQWDMessage& sent) { return IsRecord(sent, record); };
}

inline std::string Pause(int ms)
{
    return "pause " + std::to_string(ms);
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
        m_model->GetMyCalls().GetCommands().SetPause(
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
    void OwnStatus(int status)
    {
        m_model->OnMessage(MessageOf(ConsoleProtocol::SExtensionStatusChanged{.entries = {{11001, status}}}));
    }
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
        m_model->OnMessage(MessageOf(ConsoleProtocol::SCallInfoSystem{.status = status,
                                                                     .party = 11001,
                                                                     .otherParty = connectedTo,
                                                                     .callType = type,
                                                                     .callerName = name,
                                                                     .callerNumber = number,
                                                                     .partyAgain = 11001}));
    }
    int ExtRow(int url)
    {
        int index = -1;
        EXPECT_TRUE(m_model->GetSiteModel().FindExtIndexFor(0, url, index));
        return index;
    }
    int LineRow(int line)
    {
        int index = -1;
        EXPECT_TRUE(m_model->GetSiteModel().FindLineIndexFor(line, index));
        return index;
    }
    // The own extension's record as the model keeps it.
    CExtensionData Own() { return m_model->GetSiteModel().GetExtensionMapData(1, 11001); }
};

} // namespace calltest
