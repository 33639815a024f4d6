#include "BoxConnectionClosingReason.h"
#include "StatusVocabularies.h"

#include <gtest/gtest.h>

TEST(Vocabularies, NameTablesAreIndexedByValueWithAFallback)
{
    EXPECT_EQ(ExtensionStatusName(ExtensionUnknown), "Unknown");
    EXPECT_EQ(ExtensionStatusName(ExtensionConnected), "Connected");
    EXPECT_EQ(ExtensionStatusName(ExtensionDND), "ExtensionDND");
    EXPECT_EQ(ExtensionStatusName(ExtensionPagedByResource), "ExtensionPagedByResource");
    EXPECT_EQ(ExtensionStatusName(17), "EExtensionStatus(17)");
    EXPECT_EQ(ExtensionStatusName(-1), "EExtensionStatus(-1)");

    EXPECT_EQ(LineStatusName(LinePlayingOGM), "PlayingOGM");
    EXPECT_EQ(LineStatusName(LineOutGoing), "OutGoing");
    EXPECT_EQ(LineStatusName(LineDialPickupRing), "LineDialPickupRing");
    EXPECT_EQ(LineStatusName(15), "ELineStatus(15)");

    EXPECT_EQ(RelationshipStatusName(RelationshipInitiated), "Initiated");
    EXPECT_EQ(RelationshipStatusName(RelationshipIgnoreVM), "IgnoreVM");
    EXPECT_EQ(RelationshipStatusName(8), "ERelationshipStatus(8)");

    EXPECT_EQ(CallTypeName(CallTypeNone), " ");
    EXPECT_EQ(CallTypeShortName(CallTypeNone), " ");
    EXPECT_EQ(CallTypeName(CallTypeHoldQueue), "HoldQueue");
    EXPECT_EQ(CallTypeShortName(CallTypeInbound), "In");
    EXPECT_EQ(CallTypeShortName(CallTypeOutbound), "Out");
    EXPECT_EQ(CallTypeShortName(5), "ECallType(5)");

    // The values are those of the wire.
    EXPECT_EQ(static_cast<int>(ExtensionPagedByResource), 16);
    EXPECT_EQ(static_cast<int>(LineDialPickupRing), 14);
}

TEST(Vocabularies, ClosingReasonsKeepTheirNumbers)
{
    const std::pair<int, const char*> reasons[] = {
        {0, "CR_NOT_CONNECTED"},
        {1, "CR_INCORRECT_IP_OR_PORT"},
        {3, "CR_INCORRECT_FW_VERSION"},
        {4, "CR_PING_FAILED"},
        {5, "CR_SOCKET_COMMUNICATION_ERROR"},
        {6, "CR_DISCONNECT_REQUESTED"},
        {7, "CR_NO_FW_VERSION_REPLY"},
        {9, "CR_NO_PBX_CONFIG_REPLY"},
        {10, "CR_NO_CONNECTION_NEGOTIATION_REPLY"},
        {13, "CR_PROXY_NOT_SUPPORTED"},
    };
    for (const auto& [value, name] : reasons)
        EXPECT_STREQ(BoxConnectionClosingReasonName(value), name);
    EXPECT_STREQ(BoxConnectionClosingReasonName(2), "BoxConnectionClosingReason(2)");
}
