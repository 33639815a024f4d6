// A connector that is never opened, fed texts straight into its handlers, with the recording
// console-server services behind it.
#pragma once

#include "CBoxConnector.h"
#include "CRecordingBoxLinkServices.h"

#include <cstdio>
#include <string>
#include <vector>

class CTestConnector : public CBoxConnector
{
public:
    explicit CTestConnector(CRecordingBoxLinkServices& services) : CBoxConnector(services.Services()) {}

    CPVMessageRequest NextRequest() { return m_messageQueue.GetNextMessage(); }
    void SetWaitingForReply(bool waiting) { m_bWaitingForReply = waiting; }
    bool WaitingForReply() const { return m_bWaitingForReply; }
    bool AllStatusesInitialised() const { return m_bAllStatusesInitialised; }

    void Event(const std::string& text) { ProcessPVEvent(CString(text)); }
    void Reply(const std::string& text) { ProcessPVResponse(CString(text)); }
};

// One entry of a status packet: source entity, destination entity (0 for none), raw state and flag.
struct StatusItem
{
    int source;
    int destination;
    int raw;
    bool flag = false;
};

// Entity word of type t, unit u (1-4) and jack j.
inline int Entity(int type, int unit, int jack)
{
    return (type << 12) | ((unit - 1) << 8) | jack;
}

// "STATUS=" with the header (version 1, entity count) and the entries, each word written low byte
// first.
inline std::string StatusEvent(const std::vector<StatusItem>& items)
{
    std::string text = "STATUS=";
    auto word = [&text](int w)
    {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X%02X", w & 0xFF, (w >> 8) & 0xFF);
        text += hex;
    };
    word(1);
    word(static_cast<int>(items.size()));
    for (const auto& item : items)
    {
        word(item.source);
        word(0);
        word(item.destination);
        word((item.flag ? 0x8000 : 0) | (item.raw & 0x0FFF));
    }
    return text;
}

// The recorded calls from the first one that starts with the prefix on.
inline std::vector<std::string> CallsFrom(CRecordingBoxLinkServices& services, const std::string& prefix)
{
    std::vector<std::string> calls = services.Calls();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].compare(0, prefix.size(), prefix) == 0)
            return std::vector<std::string>(calls.begin() + static_cast<long>(i), calls.end());
    return {};
}
