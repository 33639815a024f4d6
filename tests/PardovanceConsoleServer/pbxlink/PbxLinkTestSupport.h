// Helpers shared by the PBX-link tests: frames as bytes, status-packet texts, and a connector that
// is never opened, wired to a recording implementation of the services.
#pragma once

#include "CBoxConnector.h"
#include "CRecordingBoxLinkServices.h"
#include "TestRoot.h"

#include <cstdio>
#include <string>

inline std::string Frame(int id, const std::string& text)
{
    std::string bytes;
    bytes += static_cast<char>(id);
    bytes += static_cast<char>(text.size() & 0xFF);
    bytes += static_cast<char>((text.size() >> 8) & 0xFF);
    return bytes + text;
}

// A 16-bit word as the packet writes it: low byte first, two hexadecimal digits each.
inline std::string WordText(unsigned word)
{
    char text[5];
    snprintf(text, sizeof text, "%02X%02X", word & 0xFF, (word >> 8) & 0xFF);
    return text;
}

inline unsigned Entity(unsigned type, unsigned unit, unsigned jack)
{
    return (type << 12) | ((unit - 1) << 8) | jack;
}

struct PacketEntry
{
    unsigned source;
    unsigned raw;
    bool flag = false;
    unsigned destination = 0;
};

inline std::string StatusPacket(const std::vector<PacketEntry>& entries, unsigned version = 1)
{
    std::string text = "STATUS=" + WordText(version) + WordText(static_cast<unsigned>(entries.size()));
    for (const PacketEntry& e : entries)
        text += WordText(e.source) + WordText(0) + WordText(e.destination) +
                WordText((e.flag ? 0x8000u : 0u) | (e.raw & 0x0FFF));
    return text;
}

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
