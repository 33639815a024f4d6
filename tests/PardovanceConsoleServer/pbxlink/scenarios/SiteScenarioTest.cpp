// The link against the simulated site on loopback: the connection sequence, and calls that ring,
// are answered, held, parked and unparked, with what the console server receives at each step.
#include "CBoxConnector.h"
#include "CPbxSimulator.h"
#include "CRecordingBoxLinkServices.h"
#include "ResourceRegistry.h"
#include "TestRoot.h"

#include <gtest/gtest.h>
#include <sstream>

namespace
{
// The recording services, answering who holds whom in the hold queues from what the link gave
// them.
class CSiteServices : public CRecordingBoxLinkServices
{
public:
    std::vector<int> GetExtensionsThatHaveCallerHeldAgainstThem(int callerUrl) override
    {
        std::vector<int> holders =
            CRecordingBoxLinkServices::GetExtensionsThatHaveCallerHeldAgainstThem(callerUrl);
        for (const auto& [extension, items] : HoldQueues())
            for (const HoldQueueItem& item : items)
                if (item.m_number == callerUrl)
                    holders.push_back(extension);
        return holders;
    }
};

const char kSite[] = "unit 1\n"
                     "unit 3\n"
                     "firmware 7 20 5\n"
                     "protocol 3\n"
                     "callerid mdmf\n"
                     "extension 11001 201 Analog 0A01 Reception\n"
                     "extension 11002 202 Sip 8B02 Sales\n"
                     "extension 11003 203 Sip 8B03 Support\n"
                     "extension 11004 204 Analog 0A04 Warehouse\n"
                     "extension 13001 301 Sip 8C01 Branch\n"
                     "remote 21001 401 Home Office\n"
                     "line 11 Trunk 1\n"
                     "line 12 Trunk 2\n"
                     "line 31 Branch Trunk\n"
                     "line 51 SIP Trunk\n"
                     "line 901 PRI 1\n"
                     "ringgroup 30000 300 Everybody\n"
                     "members 30000 11002 11003\n"
                     "huntgroup 81 Support Desk\n"
                     "members 81 11003\n"
                     "mailbox 41000 600 Main\n"
                     "park 500 509\n";

CSimSite Site(const std::string& extra = "")
{
    CSimSite site;
    std::string error;
    EXPECT_TRUE(site.LoadFromText(kSite + extra, error)) << error;
    return site;
}

CBoxLinkTimings QuietTimings()
{
    CBoxLinkTimings timings;
    timings.dwPingPeriodMs = 600000;
    timings.dwNotificationRefreshPeriodMs = 600000;
    timings.dwConnectTimeoutMs = 2000;
    return timings;
}

class SiteFixture
{
public:
    explicit SiteFixture(CSimSite site = Site()) : sim(std::move(site))
    {
        std::string error;
        EXPECT_TRUE(sim.Start(error)) << error;
        connector = std::make_unique<CBoxConnector>(services.Services(), QuietTimings());
    }
    ~SiteFixture()
    {
        connector.reset();
        sim.Stop();
    }

    bool Set(EConnectionEvent which) { return services.GetConnectionEvent(which)->IsSet(); }

    // The connection sequence as the service runs it: negotiation, units, events off, version and
    // banner, resource list, events on, every present unit's report.
    bool Connect()
    {
        if (!connector->OpenConnection("127.0.0.1", sim.Port()))
            return false;
        if (!WaitFor([this] { return Set(EV_AC_REPLY_RECEIVED); }))
            return false;
        connector->SendEnumerateBoxesCommand();
        connector->SendDisableEventsCommand();
        connector->RetrieveFirmwareVersion();
        if (!WaitFor([this] { return Set(EV_FIRMWARE_VERSION_RECEIVED); }))
            return false;
        if (!connector->IsFwVersionCorrect())
            return false;
        connector->SendLabelsRequestMessage();
        if (!WaitFor([this] { return Set(EV_PBX_CONFIG_RECEIVED); }))
            return false;
        connector->SendEnableEventsCommand();
        if (!WaitFor([this] { return Set(EV_STATUSES_INITIALISED); }))
            return false;
        // The last unit's report is handled whole before the first call.
        return WaitFor([this] { return services.CountCalls("PublishHoldQueues(") == 2; });
    }

    // Runs a step and waits until the console server has received exactly the expected calls.
    void Step(const std::function<bool()>& step, const std::vector<std::string>& expected)
    {
        services.ClearCalls();
        ASSERT_TRUE(step());
        EXPECT_TRUE(WaitFor([&] { return services.Calls().size() >= expected.size(); }));
        // Nothing more arrives: each step's events end with the calls expected last.
        EXPECT_EQ(services.Calls(), expected);
    }

    std::string Relationships() { return services.Relationships(); }

    TestRoot root;
    CSiteServices services;
    CPbxSimulator sim;
    std::unique_ptr<CBoxConnector> connector;
};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The relationship table published.
std::vector<std::string> Published(const std::string& table)
{
    return {"PublishRelationships(" + table + ")"};
}

std::vector<std::string> ParkSlots(int parked500)
{
    std::vector<std::string> calls{"SetParkQueueSlotValue(500," + std::to_string(parked500) + ")"};
    for (int slot = 501; slot <= 509; ++slot)
        calls.push_back("SetParkQueueSlotValue(" + std::to_string(slot) + ",-1)");
    return calls;
}

const std::vector<std::string> kQueuesSent = {"PublishParkSlots()", "PublishHoldQueues()"};
const std::vector<std::string> kFanOut = {"PublishExtensionStatus()", "PublishLineStatus()"};
} // namespace

TEST(SiteScenario, TheConnectionSequenceReadsBannerUnitsAndResources)
{
    SiteFixture f;
    ASSERT_TRUE(f.Connect());
    EXPECT_EQ(f.sim.ReceivedCommands(),
              (std::vector<std::string>{"AC|REDIRECT 6062", "AT|!TN\r", "AT|!tx0\r", "AT|V?\r", "AT|I3\r",
                                        "AT|T\r", "AT|!tx29\r"}));
    EXPECT_EQ(f.sim.ProtocolViolations(), 0);
    EXPECT_TRUE(f.connector->IsConnected());
    EXPECT_EQ(f.connector->GetFirmwareVersion(), (FirmwareVersion{7, 20, 5}));
    EXPECT_EQ(f.connector->GetACProtocolVersion(), 3);
    for (int box = 1; box <= 4; ++box)
        EXPECT_EQ(f.connector->WasBoxPresentAtConnectPoint(box), box == 1 || box == 3) << box;
    for (int box : {1, 3})
        EXPECT_TRUE(f.connector->IsBoxStatusInitialised(box)) << box;

    CResourceRegistry* registry = &f.services.Resources();
    EXPECT_EQ(registry->getLEXTs().size(), 5u);
    EXPECT_EQ(registry->getLEXTs().at("13001").name.str(), "Branch");
    EXPECT_EQ(registry->getREXTs().at("21001").displayName.str(), "401");
    EXPECT_EQ(registry->getLines().size(), 5u);
    EXPECT_EQ(registry->getLines().at("901").type, RT_PRI_LINE);
    EXPECT_EQ(registry->getRGs().at("30000").name.str(), "Everybody");
    EXPECT_EQ(registry->getHGs().at("81").name.str(), "Support Desk");
    EXPECT_EQ(registry->getGVMs().at("41000").displayName.str(), "600");

    // Both units' reports arrived: every site extension is on hook, the rest not active.
    EXPECT_EQ(f.services.ExtensionStatusAt(2, 0), ExtensionOnHook);
    EXPECT_EQ(f.services.ExtensionStatusAt(1, 0), ExtensionUnknown) << "unit 2 is absent";
    EXPECT_EQ(f.services.LineStatusAt(2, 0), LineOnHook);
    EXPECT_EQ(f.services.ParkSlots().size(), 10u);
}

TEST(SiteScenario, BannersOfOtherFirmware)
{
    {
        SiteFixture f(Site("firmware 8 5 1\n"));
        ASSERT_TRUE(f.Connect()) << "a newer firmware is accepted";
        EXPECT_EQ(f.connector->GetFirmwareVersion(), (FirmwareVersion{8, 5, 1}));
    }
    {
        SiteFixture f(Site("firmware 6 40 12\n"));
        EXPECT_FALSE(f.Connect());
        EXPECT_TRUE(f.Set(EV_FIRMWARE_VERSION_RECEIVED));
        EXPECT_FALSE(f.connector->IsFwVersionCorrect());
        EXPECT_TRUE(f.services.HasCall("FirmwareRefused(6.40.12)"));
    }
}

TEST(SiteScenario, AnIncomingCallRingsIsAnsweredHeldParkedAndUnparked)
{
    SiteFixture f;
    ASSERT_TRUE(f.Connect());

    // Line 11 rings extension 11001; the caller ID follows the ringing status.
    f.Step([&] { return f.sim.IncomingCall(11, "201", "5551234567", "JOHN DOE"); },
           Concat({{"SetLineStatus(0,0,4,1)", "SetExtensionStatus(0,0,4)"},
                   kFanOut,
                   Published("{11001,11}"),
                   {"SetCallInfo(11,555-123-4567,JOHN DOE)", "PublishCallerIds()"}}));
    EXPECT_EQ(f.Relationships(), "{11001,11}");
    EXPECT_TRUE(f.services.CallerIds().at(11).m_bIncoming);

    // Answered: the call is established, so consoles get no ringing triple any more.
    f.Step(
        [&] { return f.sim.Answer(11001); },
        Concat({{"SetLineStatus(0,0,7,1)", "SetExtensionStatus(0,0,7)"}, kFanOut, Published("{11001,11}")}));
    EXPECT_EQ(f.Relationships(), "{11001,11}");

    // Held: the line is in 11001's hold queue (told first), then the line holds and the extension
    // is off hook.
    f.Step([&] { return f.sim.Hold(11001); },
           Concat({{"ClearExtensionHoldQueue(11001)", "SetExtensionHoldQueue(11001,11H)"},
                   kFanOut,
                   Published("{11001,11}"),
                   kQueuesSent,
                   {"SetLineStatus(0,0,9,1)", "SetExtensionStatus(0,0,3)"},
                   kFanOut,
                   Published("{11001,11}")}));
    EXPECT_EQ(f.Relationships(), "{11001,11}");
    ASSERT_EQ(f.services.HoldQueues().at(11001).size(), 1u);
    EXPECT_FALSE(f.services.HoldQueues().at(11001)[0].m_bQueued);

    // Parked: the line waits in slot 500, tied to no extension; 11001's hold queue is empty. The
    // box tells the slot before the parties' new states.
    f.Step([&] { return f.sim.Park(11001); },
           Concat({ParkSlots(11),
                   {"ClearExtensionHoldQueue(11001)"},
                   kQueuesSent,
                   {"SetLineStatus(0,0,10,1)", "SetExtensionStatus(0,0,2)"},
                   kFanOut,
                   Published("{500,11}")}));
    EXPECT_EQ(f.Relationships(), "{500,11}");
    EXPECT_EQ(f.services.ParkSlots().at(500), 11);
    EXPECT_TRUE(f.services.HoldQueues().at(11001).empty());

    // Unparked at 11002: the park relation goes (no console is logged in as the slot).
    f.Step([&] { return f.sim.Unpark(11002, 500); },
           Concat({{"SetLineStatus(0,0,7,1)", "PublishCallsRemoved(500,11)", "SetExtensionStatus(0,1,7)"},
                   kFanOut,
                   Published("{11002,11}"),
                   ParkSlots(-1),
                   kQueuesSent}));
    EXPECT_EQ(f.Relationships(), "{11002,11}");

    // The caller hangs up: nothing is left.
    f.Step([&] { return f.sim.Hangup(11); },
           Concat({{"SetLineStatus(0,0,2,0)", "SetExtensionStatus(0,1,2)"}, kFanOut, Published("")}));
    EXPECT_EQ(f.Relationships(), "");
    EXPECT_EQ(f.services.OutOfRangeWrites(), 0);
    EXPECT_EQ(f.sim.ProtocolViolations(), 0);
}

TEST(SiteScenario, ACallForABusyExtensionWaitsInItsHoldQueue)
{
    SiteFixture f;
    ASSERT_TRUE(f.Connect());
    ASSERT_TRUE(f.sim.IncomingCall(11, "201", "5551234567", "JOHN DOE"));
    ASSERT_TRUE(f.sim.Answer(11001));
    ASSERT_TRUE(WaitFor([&] { return f.services.ExtensionStatusAt(0, 0) == ExtensionConnected; }));

    f.Step([&] { return f.sim.IncomingCall(12, "201", "5559876", "JANE ROE"); },
           Concat({{"SetLineStatus(0,1,9,1)", "PublishLineStatus()"},
                   Published("{11001,11}{11001,12}"),
                   {"ClearExtensionHoldQueue(11001)", "SetExtensionHoldQueue(11001,12Q)"},
                   kFanOut,
                   Published("{11001,11}{11001,12}"),
                   kQueuesSent,
                   {"SetCallInfo(12,555-9876,JANE ROE)", "PublishCallerIds()"}}));
    EXPECT_EQ(f.Relationships(), "{11001,11}{11001,12}");

    // The first call ends: the waiting call leaves the queue and rings the extension.
    f.Step([&] { return f.sim.Hangup(11); },
           Concat({{"SetLineStatus(0,0,2,0)", "SetLineStatus(0,1,4,1)", "SetExtensionStatus(0,0,4)"},
                   kFanOut,
                   Published("{11001,12}"),
                   {"ClearExtensionHoldQueue(11001)"},
                   kQueuesSent}));
    EXPECT_EQ(f.Relationships(), "{11001,12}");
}

TEST(SiteScenario, CallerIdsOfEveryFormReachTheConsoleServer)
{
    SiteFixture f;
    ASSERT_TRUE(f.Connect());
    f.services.ClearCalls();

    f.sim.SetCallerIdFormat(SIM_CID_SDMF);
    ASSERT_TRUE(f.sim.IncomingCall(12, "202", "5551234"));
    ASSERT_TRUE(f.sim.IncomingCall(51, "203", "P"));
    f.sim.SetCallerIdFormat(SIM_CID_MDMF);
    ASSERT_TRUE(f.sim.IncomingCall(31, "301", "", "P"));
    f.sim.SetCallerIdFormat(SIM_CID_V0);
    ASSERT_TRUE(f.sim.IncomingCall(901, "401", "5550000", "ACME"));
    // Calls placed on lines: the first free line is 11.
    ASSERT_TRUE(f.sim.Dial(11001, "5550199", true));

    std::vector<std::string> expected = {
        "SetCallInfo(12,5551234,<inbound>)",
        "SetCallInfo(51,<inbound>, Private number)",
        "SetCallInfo(31,<inbound>, Number unavailable Private name)",
        "SetCallInfo(901,5550000,ACME)",
        "SetCallInfo(11,5550199,<outbound>)",
    };
    auto stored = [&]
    {
        std::vector<std::string> calls;
        for (const std::string& call : f.services.Calls())
            if (call.rfind("SetCallInfo(", 0) == 0)
                calls.push_back(call);
        return calls;
    };
    EXPECT_TRUE(WaitFor([&] { return stored().size() >= expected.size(); }));
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(f.services.CountCalls("PublishCallerIds()"), 5);

    // Once the PRI channel is the only free line, an outgoing call on it uses the CID form.
    ASSERT_TRUE(f.sim.Hangup(901));
    ASSERT_TRUE(f.sim.Dial(11004, "5550200", true));
    EXPECT_TRUE(WaitFor([&] { return f.services.HasCall("SetCallInfo(901,5550200,<outbound>)"); }));
}
