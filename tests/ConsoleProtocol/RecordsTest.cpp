// The catalogue of the console protocol: the element layout of the messages the server builds,
// every record written by one side and read back by the other, hostile group counts, and the sets
// of who may send what.
#include "ConsoleProtocol.h"
#include "NetMessage.h"

#include "ConsoleMessageAccess.h"
#include "QWDMessage.h"

#include <gtest/gtest.h>
#include <set>

using namespace ConsoleProtocol;

namespace
{
using Types = std::vector<EFieldType>;
constexpr EFieldType I = FieldInt;
constexpr EFieldType L = FieldLong;
constexpr EFieldType T = FieldText;
constexpr EFieldType B = FieldBuffer;

// The tags of the elements of a message built from the record.
template <class Record> Types Tags(const Record& record)
{
    CNetMessage message(Record::kId);
    Write(message, record);
    Types tags;
    for (int i = 0; i < message.GetNbElements(); ++i)
        tags.push_back(static_cast<EFieldType>(message.GetElement(i)->GetTag()));
    return tags;
}
} // namespace

TEST(ConsoleProtocolTest, ServerMessagesHaveTheirElementLayouts)
{
    SExtensionStatusChanged changed;
    changed.entries = {{11001, 7}, {11002, 2}, {12001, 4}};
    EXPECT_EQ(Tags(changed), (Types{I, L, I, L, I, L, I}));

    EXPECT_EQ(Tags(SServerProvisioningData()), (Types{I, I, T, T, T, I, T, I, T, I, I}));
    EXPECT_EQ(Tags(SSoftwareUpdateNeeded()), (Types{I, I, I, I, T, T, B}));
    EXPECT_EQ(Tags(SInitialExtensionLoad()), (Types{I})) << "no extension of known status: [0] = 0 only";

    SInitialExtensionLoad load;
    load.entries.resize(1);
    EXPECT_EQ(Tags(load), (Types{I, L, T, T, I, T}));
    SInitialLineLoad lines;
    lines.entries.resize(1);
    EXPECT_EQ(Tags(lines), (Types{I, L, T, I, I, I}));
    SInitialRingGroupLoad groups;
    groups.entries.push_back({700, "Sales", "30000"});
    EXPECT_EQ(Tags(groups), (Types{I, I, T, T}));
    EXPECT_EQ(Tags(SLineStatusChanged()), (Types{L, I, I}));
    EXPECT_EQ(Tags(SParkQueueStatusInfo()), (Types{L, L}));
    EXPECT_EQ(Tags(SParkQueueStatusInfo{.party = 11, .slot = 500, .waited = 90}), (Types{L, L, I}));
    EXPECT_EQ(Tags(SParkQueueStatusInfo{.party = 11, .slot = 500, .waited = 90, .sameCall = 1}), (Types{L, L, I, I}))
        << "whether it is the call parked there before the return, after the wait";
    EXPECT_EQ(Tags(SOnlineStatus()), (Types{T, I, I, I}));
    EXPECT_EQ(Tags(SCallerId()), (Types{T, T, I, I}));
    EXPECT_EQ(Tags(SCallInfoSystem()), (Types{I, I, I, I, I, T, T, I}));
    EXPECT_EQ(Tags(SCallInfoSystem{.callId = CString("5e0d-1")}), (Types{I, I, I, I, I, T, T, I, T}))
        << "the call's identity only when there is one, after every element of before";
    EXPECT_EQ(Tags(SServerConnectFailed()), (Types{I, T, I, T, I}));
    EXPECT_EQ(Tags(SServerConnectFailed{.retryAfterSeconds = 5}), (Types{I, T, I, T, I, I}))
        << "the seconds to wait only for a connection refused for its pace";
    EXPECT_EQ(Tags(SJoinDeniedTimedDisconnectInProgress()), (Types{I}));
    EXPECT_EQ(Tags(SJoinDeniedTimedDisconnectInProgress{.reason = 1}), (Types{I, I}))
        << "the reason only for a login refused for another reason than a timed disconnection";
    EXPECT_EQ(Tags(SFileTransferPacket()), (Types{I, I, B}));
    EXPECT_EQ(Tags(SUserAuthenticated()), Types{});

    SAutoReconnectSucceeded reconnected;
    reconnected.reconnected = 1;
    EXPECT_EQ(Tags(reconnected), (Types{I, I}));
    reconnected.reconnected = 0;
    reconnected.closingReason = 4;
    EXPECT_EQ(Tags(reconnected), (Types{I, I, I})) << "the reason only when the reconnection was given up";

    // Each record's description agrees with what it writes.
    EXPECT_EQ(Describe(changed), Tags(changed));
}

namespace
{
// Whether a record's first field is a repeated group (whose count stays as written).
struct CFirstFieldIsGroup
{
    bool bFirst = true;
    bool bGroup = false;
    template <class T> void operator()(const char*, T&)
    {
        if (bFirst)
            bGroup = IsVector<T>::value;
        bFirst = false;
    }
};
} // namespace

// Every record of the catalogue, written by the side that sends it and read by the other side's
// message class, comes back field for field; and the catalogue covers every message the system
// sends.
TEST(ConsoleProtocolTest, EveryRecordTravelsBetweenServerAndConsole)
{
    std::set<int> ids;
    ForEachMessage(
        [&]<class Record>()
        {
            ids.insert(Record::kId);
            Record record;
            CFirstFieldIsGroup first;
            record.Fields(first);
            // A value of its own in every element of the layout.
            CNetMessage filled(Record::kId);
            Write(filled, record);
            for (int i = first.bGroup ? 1 : 0; i < filled.GetNbElements(); ++i)
            {
                const int tag = filled.GetElement(i)->GetTag();
                if (tag == FieldText)
                    filled.SetAt(i, CString("t" + std::to_string(i)));
                else if (tag == FieldBuffer)
                    filled.SetAt(i, "bytes", 5u);
                else if (tag == FieldLong)
                    filled.SetAt(i, static_cast<long>(1000 + i));
                else
                    filled.SetAt(i, 100 + i);
            }
            Read(filled, record);

            std::vector<uint8_t> wire;
            if (Record::kDirection == ToServer)
            {
                CQWDMessage console(Record::kId);
                Write(console, record);
                wire = EncodeConsoleMessage(console, true);
                wire.resize(wire.size() - 3); // the server cuts the trailer off
            }
            else
            {
                CNetMessageBytes bytes = EncodeNetMessage(filled);
                wire.assign(bytes->begin(), bytes->end());
            }
            CQWDMessage console;
            ASSERT_EQ(DecodeServerMessage(wire.data(), wire.size(), console), static_cast<long>(wire.size()))
                << Record::kId;
            Record back;
            Read(console, back);
            EXPECT_EQ(Describe(back), Describe(record)) << "layout of " << Record::kId;
            CNetMessage again(Record::kId);
            Write(again, back);
            EXPECT_EQ(*EncodeNetMessage(again), *EncodeNetMessage(filled)) << "values of " << Record::kId;
        });
    std::set<int> unused = {2, 7, 9, 10, 12, 14, 16, 17, 19, 20, 22, 23, 25, 30, 35, 36, 37, 38, 41, 71, 100};
    std::set<int> expected = {QWDServerClose, QWDPingServer, QWDClientDisconnect, QWDServerDisconnectClient};
    for (int id = 0; id < MESSAGE_ID_NAME_COUNT; ++id)
        if (MessageIDNames[id] && !unused.count(id))
            expected.insert(id);
    EXPECT_EQ(ids, expected);
}

TEST(ConsoleProtocolTest, GroupCountsAreBoundedByTheElementsPresent)
{
    CNetMessage message(InitialExtensionLoad);
    message.SetAt(0, 1000000);
    message.SetAt(1, 11001L);
    message.SetAt(2, CString("201"));
    message.SetAt(3, CString("Reception"));
    message.SetAt(4, 7);
    message.SetAt(5, CString("201"));
    message.SetAt(6, 11002L); // the start of an entry that never ends
    SInitialExtensionLoad load;
    Read(message, load);
    ASSERT_EQ(load.entries.size(), 1u);
    EXPECT_EQ(load.entries[0].url, 11001);
    EXPECT_EQ(load.entries[0].name, "Reception");

    CNetMessage negative(ExtensionStatusChanged);
    negative.SetAt(0, -5);
    SExtensionStatusChanged changed;
    Read(negative, changed);
    EXPECT_TRUE(changed.entries.empty());
}

TEST(ConsoleProtocolTest, MissingElementsKeepTheirDefaults)
{
    CNetMessage join(UserJoin);
    join.SetAt(0, CString("7.31.1"));
    SUserJoin record;
    record.password = "kept";
    Read(join, record);
    EXPECT_EQ(record.version, "7.31.1");
    EXPECT_EQ(record.extension, "");
    EXPECT_EQ(record.password, "kept");
}

// The console's UserJoin records write the bytes its element-by-element builders wrote: the
// version, extension and password, or the version alone when it has no login to offer.
TEST(ConsoleProtocolTest, UserJoinRecordsKeepTheConsolesBytes)
{
    CQWDMessage full(UserJoin), versionOnly(UserJoin);
    full.Add(CString("7.31.001"));
    full.Add(CString("202"));
    full.Add(CString("pw202"));
    versionOnly.Add(CString("7.31.001"));

    SUserJoin join;
    join.version = "7.31.001";
    join.extension = "202";
    join.password = "pw202";
    SUserJoinVersionOnly alone;
    alone.version = "7.31.001";
    const auto written = [](const auto& record)
    {
        CQWDMessage message(std::decay_t<decltype(record)>::kId);
        Write(message, record);
        return EncodeConsoleMessage(message);
    };
    EXPECT_EQ(written(join), EncodeConsoleMessage(full));
    EXPECT_EQ(written(alone), EncodeConsoleMessage(versionOnly));

    // The server reads the version-only form as a join without a login.
    CNetMessage received(UserJoin);
    received.SetAt(0, CString("7.31.001"));
    SUserJoin read;
    Read(received, read);
    EXPECT_EQ(read.version, "7.31.001");
    EXPECT_EQ(read.extension, "");
}

TEST(ConsoleProtocolTest, WhoMaySendWhat)
{
    std::set<int> beforeLogin;
    std::set<int> administration;
    std::set<int> loginPhase;
    for (int id = -5; id <= 100; ++id)
    {
        if (IsAllowedBeforeLogin(id))
            beforeLogin.insert(id);
        if (IsAdministrationRequest(id))
            administration.insert(id);
        if (IsLoginPhaseMessage(id))
            loginPhase.insert(id);
    }
    EXPECT_EQ(beforeLogin, (std::set<int>{-5, -4, -3, -2, -1, 0, 1, 3, 40, 43, 92, 94, 95}));
    EXPECT_EQ(administration, (std::set<int>{51, 53, 55, 56, 57, 74, 75, 85, 88}));
    EXPECT_EQ(loginPhase, (std::set<int>{8, 15, 38, 39, 47, 48, 67, 79, 80}));
}
