// Helpers shared by the PBX-link tests: the recorded calls that matter, and a connector that is
// never opened, wired to a recording implementation of the services (the frames: PbxFrames.h).
#pragma once

#include "CBoxConnector.h"
#include "CRecordingBoxLinkServices.h"
#include "PbxFrames.h"
#include "TestRoot.h"

#include <string>

// The recorded calls without those of the relationship publication and of the resource-list
// reset, which every status packet and resource list also leads to.
inline std::vector<std::string> LinkCalls(CRecordingBoxLinkServices& recorder)
{
    std::vector<std::string> calls;
    for (const std::string& call : recorder.Calls())
    {
        bool skip = false;
        for (const char* name : {"PublishRelationships(", "PublishCallsRemoved(", "ResetAllStatusArrays("})
            skip = skip || call.rfind(name, 0) == 0;
        if (!skip)
            calls.push_back(call);
    }
    return calls;
}

class ConnectorFixture
{
public:
    ConnectorFixture() : connector(recorder.Services()) {}

    void Feed(const std::string& bytes) { connector.ProcessReceivedData(bytes.data(), bytes.size()); }
    void Event(const std::string& text) { Feed(Frame(3, text)); }
    void Reply(const std::string& text) { Feed(Frame(2, text)); }
    bool EventSet(EConnectionEvent which) { return recorder.GetConnectionEvent(which)->IsSet(); }

    TestRoot root;
    CRecordingBoxLinkServices recorder;
    CBoxConnector connector;
};
