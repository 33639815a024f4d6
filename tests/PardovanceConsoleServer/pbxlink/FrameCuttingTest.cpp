// The received stream is cut into frames: whatever the chunks, each frame is handed on once, when
// its last byte has arrived, and frames are handed on in order.
#include "PbxLinkTestSupport.h"

#include <gtest/gtest.h>
#include <random>

namespace
{
const std::string kConfigChange = "CONFIG CHANGE";

int ConfigChanges(CRecordingBoxLinkServices& recorder)
{
    return recorder.CountCalls("ConfigurationChanged(");
}
} // namespace

TEST(FrameCutting, AFrameSplitAnywhereIsHandedOnOnceWhenComplete)
{
    const std::string frame = Frame(3, kConfigChange);
    for (size_t cut = 0; cut <= frame.size(); ++cut)
    {
        ConnectorFixture f;
        f.Feed(frame.substr(0, cut));
        EXPECT_EQ(ConfigChanges(f.recorder), cut == frame.size() ? 1 : 0) << "cut at " << cut;
        f.Feed(frame.substr(cut));
        EXPECT_EQ(ConfigChanges(f.recorder), 1) << "cut at " << cut;
        EXPECT_EQ(f.connector.GetPendingReceivedBytes(), 0u);
    }
}

TEST(FrameCutting, ByteByByteAndThreeReceivesGiveOneFrame)
{
    ConnectorFixture f;
    const std::string frame = Frame(3, kConfigChange);
    for (size_t i = 0; i + 1 < frame.size(); ++i)
    {
        f.Feed(frame.substr(i, 1));
        ASSERT_EQ(ConfigChanges(f.recorder), 0);
        ASSERT_EQ(f.connector.GetPendingReceivedBytes(), i + 1);
    }
    f.Feed(frame.substr(frame.size() - 1));
    EXPECT_EQ(ConfigChanges(f.recorder), 1);
}

TEST(FrameCutting, SeveralFramesInOneReceiveInOrder)
{
    ConnectorFixture f;
    std::string chunk = Frame(3, StatusPacket({{Entity(4, 1, 1), 0}})) +
                        Frame(3, StatusPacket({{Entity(4, 1, 1), 5}})) +
                        Frame(3, StatusPacket({{Entity(4, 1, 1), 7}}));
    f.Feed(chunk);
    std::vector<std::string> writes;
    for (const std::string& call : f.recorder.Calls())
        if (call.rfind("SetExtensionStatus", 0) == 0)
            writes.push_back(call);
    EXPECT_EQ(writes, (std::vector<std::string>{"SetExtensionStatus(0,0,2)", "SetExtensionStatus(0,0,4)",
                                                "SetExtensionStatus(0,0,7)"}));
    EXPECT_EQ(f.recorder.ExtensionStatusAt(0, 0), ExtensionConnected);
}

TEST(FrameCutting, EmptyFramesAreHandedOnAtOnce)
{
    // A lone 3-byte frame is complete: it is taken out of the buffer without waiting for more.
    ConnectorFixture f;
    f.Feed(Frame(2, ""));
    EXPECT_EQ(f.connector.GetPendingReceivedBytes(), 0u);
    f.Feed(Frame(3, "") + Frame(3, kConfigChange) + Frame(2, ""));
    EXPECT_EQ(ConfigChanges(f.recorder), 1);
    EXPECT_EQ(f.connector.GetPendingReceivedBytes(), 0u);
}

TEST(FrameCutting, OneToThreeBytesWait)
{
    ConnectorFixture f;
    std::string frame = Frame(3, kConfigChange);
    for (size_t n = 1; n <= 3; ++n)
    {
        ConnectorFixture g;
        g.Feed(frame.substr(0, n));
        EXPECT_EQ(g.connector.GetPendingReceivedBytes(), n);
        EXPECT_EQ(ConfigChanges(g.recorder), 0);
    }
}

TEST(FrameCutting, LargestFrameWaitsForAll65538Bytes)
{
    ConnectorFixture f;
    std::string text = kConfigChange + std::string(65535 - kConfigChange.size(), 'x');
    std::string frame = Frame(3, text);
    ASSERT_EQ(frame.size(), 65538u);
    ASSERT_EQ(static_cast<unsigned char>(frame[1]), 0xFF);
    ASSERT_EQ(static_cast<unsigned char>(frame[2]), 0xFF);
    f.Feed(frame.substr(0, 50000));
    f.Feed(frame.substr(50000, 15537));
    EXPECT_EQ(ConfigChanges(f.recorder), 0);
    EXPECT_EQ(f.connector.GetPendingReceivedBytes(), 65537u);
    f.Feed(frame.substr(65537) + Frame(3, kConfigChange));
    EXPECT_EQ(ConfigChanges(f.recorder), 2);
    EXPECT_EQ(f.connector.GetPendingReceivedBytes(), 0u);
}

TEST(FrameCutting, RandomFramesNeverCrashAndNeverWriteOutsideTheTables)
{
    // Frames of every id the box sends with random payloads, among them status packets with every
    // type, unit and jack, arrive in random chunks; a known frame after them is still handled.
    ConnectorFixture f;
    std::mt19937 random(20240611);
    const int ids[] = {2, 3, 5};
    std::string stream;
    const std::string prefixes[] = {"STATUS=", "LINE=",      "CID(0)",         "HOLDSTATUS=", "EXT:",
                                    "",        "Version - ", "Found Network=", "\r\nOK",      "CONNECTED"};
    for (int i = 0; i < 3000; ++i)
    {
        int id = ids[random() % 3];
        std::string text = prefixes[random() % std::size(prefixes)];
        if (text == "STATUS=")
        {
            text += WordText(random() % 3) + WordText(random() & 0xFFFF);
            for (int e = static_cast<int>(random() % 6); e > 0; --e)
                for (int w = 0; w < 4; ++w)
                    text += WordText(random() & 0xFFFF);
            text += std::string(random() % 4, 'A');
        }
        else
            for (int n = static_cast<int>(random() % 40); n > 0; --n)
                text += static_cast<char>(random() & 0xFF);
        stream += Frame(id, text);
    }
    stream += Frame(3, kConfigChange);
    for (size_t pos = 0; pos < stream.size();)
    {
        size_t n = 1 + random() % 700;
        f.Feed(stream.substr(pos, n));
        pos += n;
    }
    EXPECT_EQ(f.connector.GetPendingReceivedBytes(), 0u);
    EXPECT_GE(ConfigChanges(f.recorder), 1);
    EXPECT_EQ(f.recorder.OutOfRangeWrites(), 0);
}

TEST(FrameCutting, AFrameIdTheBoxNeverSendsPutsTheStreamOutOfStep)
{
    // A stray byte in front of a frame, or an id of a frame the box does not send: nothing from
    // that point on is handed on, and the caller remakes the link.
    for (const std::string& stray : {std::string("\x41", 1), std::string("\x00", 1), Frame(1, "AT|I3"),
                                      Frame(4, "AC|REDIRECT 0"), Frame(9, "")})
    {
        ConnectorFixture f;
        EXPECT_TRUE(f.connector.ProcessReceivedData(Frame(3, kConfigChange).data(), Frame(3, kConfigChange).size()));
        std::string stream = stray + Frame(3, kConfigChange);
        EXPECT_FALSE(f.connector.ProcessReceivedData(stream.data(), stream.size()));
        EXPECT_EQ(ConfigChanges(f.recorder), 1) << "only the frame before the stray bytes";
        EXPECT_EQ(f.connector.GetPendingReceivedBytes(), 0u);
    }
}

TEST(FrameCutting, AFrameNotCompleteWithinTheLimitIsLate)
{
    TestRoot root;
    CRecordingBoxLinkServices recorder;
    DWORD now = 1000;
    CBoxLinkTimings timings;
    timings.dwFrameCompleteLimitMs = 3000;
    timings.tickCount = [&now] { return now; };
    CBoxConnector connector(recorder.Services(), timings);
    const std::string frame = Frame(3, kConfigChange);
    auto feed = [&](const std::string& bytes) { return connector.ProcessReceivedData(bytes.data(), bytes.size()); };

    EXPECT_FALSE(connector.IsPartialFrameLate()) << "an empty buffer is never late";
    ASSERT_TRUE(feed(frame.substr(0, 5)));
    now += 2999;
    ASSERT_TRUE(feed(frame.substr(5, 3)));
    EXPECT_FALSE(connector.IsPartialFrameLate());
    now += 1;
    EXPECT_TRUE(connector.IsPartialFrameLate()) << "timed from the frame's first byte, not its last";

    // A frame completed with the start of the next one: the next is timed from its own first byte.
    ASSERT_TRUE(feed(frame.substr(8) + frame.substr(0, 2)));
    EXPECT_EQ(ConfigChanges(recorder), 1);
    EXPECT_FALSE(connector.IsPartialFrameLate());
    now += 2999;
    EXPECT_FALSE(connector.IsPartialFrameLate());
    ASSERT_TRUE(feed(frame.substr(2)));
    now += 5000;
    EXPECT_FALSE(connector.IsPartialFrameLate()) << "nothing is pending";
}
