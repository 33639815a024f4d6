// The console's message table against the protocol's catalogue: every message the Communications
// Manager sends a console has exactly one handler, or is named here as handled elsewhere.
#include "ConsoleMessageTable.h"

#include "ConsoleProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace ConsoleProtocol;

namespace
{
// Read by the protocol layer into the site's directory (and the load handed over), never passed on.
const std::set<long> kReadByProtocolLayer = {InitialExtensionLoad,      InitialLineLoad,
                                             InitialRingGroupLoad,      InitialHuntGroupLoad,
                                             InitialGeneralMailboxLoad, InitialRemoteExtensionLoad,
                                             InitialLoadFinished};
// The transport's own messages, which the client end answers before any reaches the console.
const std::set<long> kTransport = {QWDServerDisconnectClient, QWDServerClose};
// Received without a record of their own in the catalogue: the two carry no values, and the park
// notice comes back as the console sent it.
const std::set<long> kReceivedWithoutConsoleRecord = {InitialExtensionLoadError, IncorrectPBXPassword,
                                                      WaitingForParkNotification};

std::set<long> IdsSentToConsoles()
{
    std::set<long> ids;
    ForEachMessage(
        [&ids]<class Record>()
        {
            if (Record::kDirection == ToConsole)
                ids.insert(Record::kId);
        });
    return ids;
}

std::map<long, int> RowsPerId()
{
    std::map<long, int> rows;
    for (const CConsoleMessageTable::SRow& row : CConsoleMessageTable::Rows())
        ++rows[row.id];
    return rows;
}
} // namespace

TEST(ConsoleMessageTable, EveryMessageSentToAConsoleHasExactlyOneHandler)
{
    const std::map<long, int> rows = RowsPerId();
    for (long id : IdsSentToConsoles())
    {
        const auto row = rows.find(id);
        const int count = row != rows.end() ? row->second : 0;
        if (kReadByProtocolLayer.count(id) || kTransport.count(id))
            EXPECT_EQ(count, 0) << GetMessageIDName(id) << " is not the console's to handle";
        else
            EXPECT_EQ(count, 1) << GetMessageIDName(id);
    }
    for (long id : kReceivedWithoutConsoleRecord)
        EXPECT_EQ(rows.count(id) ? rows.at(id) : 0, 1) << GetMessageIDName(id);
}

TEST(ConsoleMessageTable, EveryRowIsAMessageTheConsoleReceives)
{
    const std::set<long> sent = IdsSentToConsoles();
    for (const auto& [id, count] : RowsPerId())
    {
        EXPECT_EQ(count, 1) << GetMessageIDName(id) << " has more than one handler";
        EXPECT_TRUE(sent.count(id) || kReceivedWithoutConsoleRecord.count(id)) << GetMessageIDName(id);
        ASSERT_NE(CConsoleMessageTable::Find(id), nullptr);
        EXPECT_EQ(CConsoleMessageTable::Find(id)->id, id);
    }
}

TEST(ConsoleMessageTable, IdsWithoutARowAreUnknown)
{
    for (long id : {0L, 7L, 43L, 100L, -2L, 73L})
        EXPECT_EQ(CConsoleMessageTable::Find(id), nullptr) << id;
    for (const std::set<long>* ids : {&kReadByProtocolLayer, &kTransport})
        for (long id : *ids)
            EXPECT_EQ(CConsoleMessageTable::Find(id), nullptr) << GetMessageIDName(id);
}
