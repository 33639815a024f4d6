// Message names for log lines: every named id, the transport ids, and a numeric fallback for ids
// without a name (gaps, out of range) that never reads outside the tables.
#include "QWDMessageIDs.h"

#include <climits>
#include <gtest/gtest.h>

TEST(QWDVocabulary, NamesAndFallbacks)
{
    const std::pair<long, const char*> cases[] = {
        {UserJoin, "UserJoin"},
        {0, "UserJoin"},
        {IsServerAlive, "IsServerAlive"},
        {72, "IncorrectFWVersion"},
        {73, "MessageID(73)"},
        {74, "DisconnectWarning"},
        {80, "InvalidUserName"},
        {81, "MessageID(81)"},
        {84, "MessageID(84)"},
        {85, "ResetPBX"},
        {86, "MessageID(86)"},
        {87, "ServerOptionsChanged"},
        {100, "RemoveCallSystem"},
        {101, "PrivateMessageNotSent"},
        {102, "PartyCallStatus"},
        {103, "MessageID(103)"},
        {-1, "QWDServerClose"},
        {-2, "QWDPingServer"},
        {-3, "QWDPingClient"},
        {-4, "QWDClientDisconnect"},
        {-5, "QWDServerDisconnectClient"},
        {-6, "MessageID(-6)"},
        {INT_MIN, "MessageID(-2147483648)"},
        {LONG_MIN, "MessageID(-9223372036854775808)"},
        {LONG_MAX, "MessageID(9223372036854775807)"},
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ(GetMessageIDName(id), name) << id;
}

TEST(QWDVocabulary, TheTablesHoldEveryListedId)
{
    // 103 entries of which the six gaps have no name, and each name is its enumerator's.
    int named = 0;
    for (int id = 0; id < MESSAGE_ID_NAME_COUNT; ++id)
        named += MessageIDNames[id] != nullptr;
    EXPECT_EQ(named, 97);
    EXPECT_STREQ(MessageIDNames[InitialTspExtensionLoadFinished], "InitialTspExtensionLoadFinished");
    EXPECT_STREQ(MessageIDNames[ServerConnectionEvent], "ServerConnectionEvent");
    EXPECT_STREQ(MessageIDNames[CancelAutoReconnectToPBX], "CancelAutoReconnectToPBX");
    EXPECT_STREQ(MessageIDNames[CallInfoSystem], "CallInfoSystem");
    EXPECT_STREQ(MessageIDNames[PrivateMessageNotSent], "PrivateMessageNotSent");
    EXPECT_STREQ(MessageIDNames[PartyCallStatus], "PartyCallStatus");
    EXPECT_STREQ(QWDSystemMessageIDNames[0], "QWDServer___");
    EXPECT_EQ(QWDDisconnectReceiveError, 4);
}
