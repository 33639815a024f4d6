// A connector that is never opened, fed texts straight into its handlers, with the recording
// console-server services behind it.
#pragma once

#include "CBoxConnector.h"
#include "CRecordingBoxLinkServices.h"
#include "PbxFrames.h"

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

// The recorded calls from the first one that starts with the prefix on.
inline std::vector<std::string> CallsFrom(CRecordingBoxLinkServices& services, const std::string& prefix)
{
    std::vector<std::string> calls = services.Calls();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].compare(0, prefix.size(), prefix) == 0)
            return std::vector<std::string>(calls.begin() + static_cast<long>(i), calls.end());
    return {};
}
