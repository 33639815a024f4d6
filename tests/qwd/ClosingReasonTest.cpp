/*
 * Checks the text that a closing reason is turned into. The function takes the reason, the id of a
 * default text, and two address and port pairs, the system's and the proxy's. Some reasons have a
 * fixed text, two put an address into it, and the rest fall back to the default id, which is
 * looked up through the process-wide chain of string tables.
 */
#include "BoxConnectionClosingReasonText.h"
#include "QwdStrings.h"
#include "StringTable.h"

#include <gtest/gtest.h>

TEST(BoxConnectionClosingReasonToMsg, EachReasonHasItsText)
{
    struct Case
    {
        // A plain number, cast to the enum at the call, so that the table does not depend on the
        // enumerators' names.
        int reason;
        const char* text;
    };
    const Case cases[] = {
        {0, "The Halvendrix Console Communications Manager is not connected to the PBX."},
        {3, "The firmware version on your system is incompatible with this program.\nPlease run Auto Update to "
            "upgrade your system firmware."},
        {4, "The Halvendrix Console Communications Manager has no connection to the unresponsive PBX box(es).\n"
            "Please check the connectivity and status of the PBX box(es)."},
        {5, "The Halvendrix Console Communications Manager is not connected to the PBX due to a communication layer "
            "error."},
        {6, "The Halvendrix Console Communications Manager has no connection to the PBX."},
        {7, "The Halvendrix Console Communications Manager is not connected due to lack of response from the PBX to "
            "the firmware version request."},
        {9, "The Halvendrix Console Communications Manager is not connected due to lack of response from the PBX to "
            "the PBX resources request."},
        {10, "The Halvendrix Console Communication Manager service is not connected to the PBX.\nPlease contact your "
             "administrator."},
    };
    // Both addresses are passed for every reason, though none of these texts contains one. EXPECT
    // lets the loop go on, so one run lists every wrong text.
    for (const Case& c : cases)
        EXPECT_EQ(BoxConnectionClosingReasonToMsg(static_cast<BoxConnectionClosingReason>(c.reason), 5101,
                                                  "10.0.0.9", 6063, "10.0.0.7", 6070),
                  c.text)
            << "reason " << c.reason;
}

TEST(BoxConnectionClosingReasonToMsg, AddressesAreFilledIn)
{
    EXPECT_EQ(BoxConnectionClosingReasonToMsg(CR_INCORRECT_IP_OR_PORT, 5101, "192.168.1.20", 6063, "", 0),
              "The Halvendrix Console Communications Manager cannot connect to the System at address 192.168.1.20.\n"
              "Please check the unit is powered on and the IP address setting is correct.");
    CString proxy = BoxConnectionClosingReasonToMsg(CR_PROXY_NOT_SUPPORTED, 5101, "192.168.1.20", 6063, "10.1.2.3", 6070);
    EXPECT_NE(proxy.Find("another Halvendrix Console Communications Manager (10.1.2.3:6070) already has"), -1) << proxy;
    // 24 is the length of the expected ending, its line break included; it must change together
    // with that text.
    EXPECT_EQ(proxy.Right(24), "\nProxy feature disabled.");
    // Format characters in an address are text, not format.
    CString odd = BoxConnectionClosingReasonToMsg(CR_INCORRECT_IP_OR_PORT, 5101, "%s%n%d", 6063, "", 0);
    EXPECT_NE(odd.Find("address %s%n%d."), -1) << odd;
}

TEST(BoxConnectionClosingReasonToMsg, OtherReasonsGiveTheDefaultText)
{
    // Loaded by the same id that the calls pass, so the comparison holds however the default text
    // is worded.
    const CString notConnected = QwdLoadString(5101);
    for (int reason : {2, 8, 11, 12, 14, 15, -1})
        EXPECT_EQ(BoxConnectionClosingReasonToMsg(static_cast<BoxConnectionClosingReason>(reason), 5101, "a", 1, "b", 2),
                  notConnected)
            << "reason " << reason;

    // A default id from the program's own table is found through the process's table chain; an id
    // nobody has gives an empty text.
    static const CStringTable programStrings{{116, "The console lost its server."}};
    // The chain takes a pointer, and the table is static so that it lives as long as the process.
    CStringTable::AddToChain(&programStrings);
    EXPECT_EQ(BoxConnectionClosingReasonToMsg(static_cast<BoxConnectionClosingReason>(12), 116, "a", 1, "b", 2),
              "The console lost its server.");
    // The chain is shared by the whole process, so the table must come out again or later tests
    // would find id 116. The check above is an EXPECT, whose failure does not skip this line.
    CStringTable::RemoveFromChain(&programStrings);
    EXPECT_EQ(BoxConnectionClosingReasonToMsg(static_cast<BoxConnectionClosingReason>(12), 116, "a", 1, "b", 2), "");
}
