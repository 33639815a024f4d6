/*
 * Checks that numeric status, call-type and closing-reason values turn into fixed texts, and that
 * the numbers themselves stay as the wire has them. Values without a name must yield a text made
 * of the type name and the number, so a lookup has a result for unknown input too. A new or
 * renumbered enumerator therefore has to be matched in the name tables and here.
 */
#include "BoxConnectionClosingReason.h"
#include "StatusVocabularies.h"

#include <gtest/gtest.h>

// The texts follow no single pattern: some drop the enumerator's prefix ("Connected") and others
// keep it ("ExtensionDND"), so they cannot be derived from the enumerators. 17 lies just past the
// last extension value, 16, and -1 checks the lower end.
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

    // No call type is shown as one blank, not as an empty string or the numbered fallback.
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

// Each reason is named by its enumerator, and keeps the number it has on the wire.
TEST(Vocabularies, ClosingReasonsKeepTheirNumbers)
{
// The # operator turns the enumerator into its own spelling, so the expected name and the value
// under test come from one token.
#define REASON(e, number) {e, #e, number}
    const struct
    {
        BoxConnectionClosingReason reason;
        const char* enumerator;
        int wire;
    } reasons[] = {
        REASON(CR_NOT_CONNECTED, 0),
        REASON(CR_INCORRECT_IP_OR_PORT, 1),
        REASON(CR_INCORRECT_FW_VERSION, 3),
        REASON(CR_PING_FAILED, 4),
        REASON(CR_SOCKET_COMMUNICATION_ERROR, 5),
        REASON(CR_DISCONNECT_REQUESTED, 6),
        REASON(CR_NO_FW_VERSION_REPLY, 7),
        REASON(CR_NO_PBX_CONFIG_REPLY, 9),
        REASON(CR_NO_CONNECTION_NEGOTIATION_REPLY, 10),
        REASON(CR_PROXY_NOT_SUPPORTED, 13),
    };
#undef REASON
    for (const auto& r : reasons)
    {
        EXPECT_EQ(static_cast<int>(r.reason), r.wire) << r.enumerator;
        EXPECT_STREQ(BoxConnectionClosingReasonName(r.reason), r.enumerator);
    }
    // 2, 8, 11 and 12 are holes between the named numbers, while 14 and -1 lie outside them. All
    // take the numbered fallback.
    for (int gap : {2, 8, 11, 12, 14, -1})
        EXPECT_EQ(BoxConnectionClosingReasonName(gap), "BoxConnectionClosingReason(" + std::to_string(gap) + ")");
}
