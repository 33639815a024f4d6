// The server's message objects: the exact bytes of each element form, the same bytes as the
// consoles' messages in both directions, element access rules, deep copies, and frames that
// announce more than they hold or more than the limits allow.
#include "NetMessage.h"
#include "NetServerTestSupport.h"

#include "Archive.h"
#include "File.h"
#include "QWDMessage.h"
#include "RefCounted.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
using Bytes = std::vector<uint8_t>;

// Copies the encoded bytes into a plain vector, so that the tests can compare them with expected
// byte lists and take iterators into them.
Bytes Encode(const CNetMessage& message)
{
    CNetMessageBytes bytes = EncodeNetMessage(message);
    return Bytes(bytes->begin(), bytes->end());
}

// Loads one message through a reading archive over the given bytes. An exception from the load
// passes through to the caller, which LoadFailure relies on.
CNetMessage Decode(const Bytes& bytes, size_t* pConsumed = nullptr)
{
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    CNetMessage message;
    message.Serialize(ar);
    // The archive reads ahead into its own buffer, so the file position alone may lie past the
    // message. Subtracting what is still buffered leaves the bytes the message really used.
    if (pConsumed)
        *pConsumed = file.GetPosition() - ar.GetBufferedSize();
    return message;
}

// Returns the cause of the archive exception that loading raised, or -1 if the bytes loaded. An
// exception of another type is not caught and fails the test that called.
int LoadFailure(const Bytes& bytes)
{
    try
    {
        Decode(bytes);
    }
    catch (const CArchiveException& e)
    {
        return e.m_cause;
    }
    return -1;
}

// Builds the eight bytes in front of the elements: id, then element count, each as 32 bits with
// the low byte first. Header(27, 3) gives 1B 00 00 00 03 00 00 00. The cast to unsigned before the
// shift keeps negative values well defined.
Bytes Header(int32_t id, int32_t count)
{
    Bytes bytes;
    for (int32_t v : {id, count})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return bytes;
}

// Takes the left side by value, so it can be extended and returned while the caller's bytes stay
// unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST(NetMessageTest, ElementFormsHaveTheirExactBytes)
{
    struct Case
    {
        const char* name;
        std::function<void(CNetMessage&)> fill;
        Bytes body;
    };
    // The bodies leave out the header. A number takes nine bytes: its tag, four value bytes with
    // the low one first, and four zeros. In the last case SetAt(4, 7) on an empty message makes
    // five elements, four empty texts of two bytes and then the int.
    const std::vector<Case> cases = {
        {"no elements", [](CNetMessage&) {}, {}},
        {"int", [](CNetMessage& m) { m.Add(0x01020304); }, {5, 4, 3, 2, 1, 0, 0, 0, 0}},
        {"negative int", [](CNetMessage& m) { m.SetAt(0, -2); }, {5, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"long is 32 bits", [](CNetMessage& m) { m.SetAt(0, -1L); }, {7, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"empty text", [](CNetMessage& m) { m.Add(CString()); }, {10, 0}},
        {"text", [](CNetMessage& m) { m.Add(CString("ab")); }, {10, 2, 'a', 'b'}},
        {"buffer", [](CNetMessage& m) { m.SetAt(0, "xyz", 3u); }, {11, 3, 0, 0, 0, 'x', 'y', 'z'}},
        {"empty buffer",
         [](CNetMessage& m) { m.SetAt(0, static_cast<const void*>(nullptr), 0u); },
         {11, 0, 0, 0, 0}},
        {"gaps are empty texts",
         [](CNetMessage& m) { m.SetAt(4, 7); },
         {10, 0, 10, 0, 10, 0, 10, 0, 5, 7, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        CNetMessage message(61);
        c.fill(message);
        Bytes expected = Header(61, static_cast<int32_t>(message.GetNbElements())) + c.body;
        EXPECT_EQ(Encode(message), expected) << c.name;
    }
}

TEST(NetMessageTest, TextLengthsUseEveryPrefixForm)
{
    // The lengths lie on both sides of the points where the prefix changes: 254 is the last to fit
    // in one byte, 65533 the last in two bytes after FF. 65534 would give FF FE, which begins the
    // mark of a wide text, so it takes the longer form.
    for (size_t length : {254u, 255u, 65533u, 65534u, 70000u})
    {
        CNetMessage message(27);
        message.Add(CString(std::string(length, 'q')));
        Bytes bytes = Encode(message);
        // The prefix starts at offset 9, after eight header bytes and the text's tag.
        if (length < 255)
            EXPECT_EQ(bytes[9], length);
        else if (length < 0xFFFE)
        {
            EXPECT_EQ(bytes[9], 0xFF);
            EXPECT_EQ(bytes[10] | (bytes[11] << 8), static_cast<int>(length));
        }
        else
        {
            // Three FF bytes announce the long form and the length follows, low byte first: 70000
            // is 0x011170, so 70 11 01.
            EXPECT_EQ(Bytes(bytes.begin() + 9, bytes.begin() + 12), (Bytes{0xFF, 0xFF, 0xFF}));
            EXPECT_EQ(bytes[12] | (bytes[13] << 8) | (bytes[14] << 16), static_cast<int>(length));
        }
        CNetMessage back = Decode(bytes);
        CString text;
        back.GetAt(0, text);
        EXPECT_EQ(text.GetLength(), static_cast<int>(length));
    }
}

// The server and the consoles share one encoding: what one writes, the other reads, byte for byte.
TEST(NetMessageTest, ServerAndConsoleMessagesAreTheSameBytes)
{
    CNetMessage server(8);
    server.SetAt(0, 1);
    server.SetAt(1, 11001L);
    server.SetAt(2, CString("201"));
    server.SetAt(3, CString("Reception"));
    server.SetAt(4, 7);
    server.SetAt(5, CString("201"));

    CQWDMessage console(8);
    console.SetAt(0, 1);
    console.SetAt(1, 11001L);
    console.SetAt(2, CString("201"));
    console.SetAt(3, CString("Reception"));
    console.SetAt(4, 7);
    console.SetAt(5, CString("201"));
    // The trailer is left out here because EncodeNetMessage writes none.
    Bytes consoleBytes = EncodeConsoleMessage(console, false);
    EXPECT_EQ(Encode(server), consoleBytes);

    // A console's message (its trailer cut off) reads back into the same elements.
    CQWDMessage join(UserJoin);
    join.Add(CString("7.31.1"));
    join.Add(CString("201"));
    join.Add(CString("secret"));
    Bytes wire = EncodeConsoleMessage(join, true);
    ASSERT_EQ(Bytes(wire.end() - 3, wire.end()), (Bytes{7, 7, 7}));
    size_t consumed = 0;
    CNetMessage read = Decode(Bytes(wire.begin(), wire.end() - 3), &consumed);
    EXPECT_EQ(consumed, wire.size() - 3);
    EXPECT_EQ(read.GetId(), UserJoin);
    CString ext;
    read.GetAt(1, ext);
    EXPECT_EQ(ext, "201");

    // And what the server writes, the console reads.
    CQWDMessage decoded;
    // The first Encode result lives until the whole expression ends, so its data pointer stays
    // valid during the call. The return value is the number of bytes used.
    ASSERT_EQ(DecodeServerMessage(Encode(server).data(), Encode(server).size(), decoded),
              static_cast<long>(Encode(server).size()));
    // A long element may be read into an int, and its stored type remains long.
    int url = 0;
    decoded.GetAt(1, url);
    EXPECT_EQ(url, 11001);
    EXPECT_EQ(decoded.GetDataTypeAt(1), QWDTypeLong);
}

TEST(NetMessageTest, LoadsWideTextsUnknownTagsAndEmptyBuffers)
{
    // A wide text ("hé"), an element of unknown tag 200 (8 value bytes) and an empty buffer.
    Bytes bytes = Header(27, 3) + Bytes{10, 0xFF, 0xFE, 0xFF, 2, 'h', 0, 0xE9, 0} +
                  Bytes{200, 1, 2, 3, 4, 5, 6, 7, 8} + Bytes{11, 0, 0, 0, 0};
    size_t consumed = 0;
    CNetMessage message = Decode(bytes, &consumed);
    // All 31 bytes must be used: had the unknown element taken fewer or more than eight value
    // bytes, the buffer after it would be read from the wrong place.
    EXPECT_EQ(consumed, bytes.size());
    ASSERT_EQ(message.GetNbElements(), 3);
    CString text;
    message.GetAt(0, text);
    // The wide text's length counts 16-bit units, here two. Loading turns it into UTF-8, where the
    // second character takes two bytes.
    EXPECT_EQ(text, "h\xC3\xA9");
    EXPECT_EQ(message.GetElement(1)->GetTag(), 200);
    int value = 0;
    message.GetAt(1, value);
    // An int read from the unknown element takes the first four of its bytes, low byte first.
    EXPECT_EQ(value, 0x04030201);
    EXPECT_EQ(message.GetElement(2)->GetBuffer().GetSize(), 0u);
    EXPECT_EQ(message.GetElement(2)->GetBuffer().GetData(), nullptr);
}

TEST(NetMessageTest, AccessRules)
{
    CNetMessage message(5);
    message.Add(42);
    message.Add(CString("text"));

    int value = 17;
    message.GetAt(3, value);
    EXPECT_EQ(value, 17) << "an index outside the message leaves the variable as it was";
    message.GetAt(-1, value);
    EXPECT_EQ(value, 17);
    CString text("unchanged");
    message.GetAt(0, text);
    // Unlike an index outside the message, an element of the wrong type does overwrite the
    // variable.
    EXPECT_EQ(text, "") << "a number read as text is empty";

    message.SetAt(-1, 5);
    EXPECT_EQ(message.GetNbElements(), 2) << "a negative index changes nothing";

    // Setting an existing index replaces the element's type along with its value: the int 42
    // becomes a text.
    message.SetAt(0, CString("replaced"));
    message.GetAt(0, text);
    EXPECT_EQ(text, "replaced");
}

TEST(NetMessageTest, CopiesAreDeep)
{
    auto source = std::make_unique<CNetMessage>(93);
    source->SetAt(2, "packet", 6u);
    CNetMessage copy(*source);
    // Constructed empty first, so that the next line runs the assignment operator and not the copy
    // constructor.
    CNetMessage assigned;
    assigned = *source;
    // The source is destroyed before the copies are read; a copy that merely pointed at its buffer
    // would now read freed memory.
    source.reset();
    for (const CNetMessage* message : {&copy, &assigned})
    {
        std::string bytes;
        ASSERT_TRUE(message->GetBufferAt(2, bytes));
        EXPECT_EQ(bytes, "packet");
        EXPECT_EQ(message->GetId(), 93);
    }
}

// Counts and sizes come from the peer: they are checked before anything is taken for them, and a
// frame that ends early fails without touching what follows.
TEST(NetMessageTest, HostileFramesFailWithoutAllocating)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        int cause;
    };
    // The cause shows which check stopped the load. A count of 60000 is within the limit, so
    // loading reads the one element and fails at the second. The size 00 00 10 00 is 1 MiB, also
    // allowed, but a single byte follows it.
    const std::vector<Case> cases = {
        {"element count over the limit", Header(1, 0x7FFFFFFF), CArchiveException::limitExceeded},
        {"count larger than the elements", Header(1, 60000) + Bytes{5, 1, 0, 0, 0, 0, 0, 0, 0},
         CArchiveException::endOfFile},
        {"buffer size over the limit", Header(1, 1) + Bytes{11, 0xFF, 0xFF, 0xFF, 0xFF},
         CArchiveException::limitExceeded},
        {"buffer larger than the frame", Header(1, 1) + Bytes{11, 0, 0, 0x10, 0, 'x'},
         CArchiveException::endOfFile},
        {"text over the limit", Header(1, 1) + Bytes{10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
         CArchiveException::limitExceeded},
        {"truncated header", Bytes{1, 0, 0}, CArchiveException::endOfFile},
        {"truncated value", Header(1, 1) + Bytes{5, 1, 2}, CArchiveException::endOfFile},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadFailure(c.bytes), c.cause) << c.name;
}

TEST(NetMessageTest, SharedBytesAreEncodedOnce)
{
    CNetMessage message(ExtensionStatusChanged);
    message.SetAt(0, 1);
    message.SetAt(1, 11001L);
    message.SetAt(2, 7);
    CNetMessageBytes bytes = EncodeNetMessage(message);
    CNetMessageBytes shared = bytes;
    // Copying the handle shares the same bytes, so one encoding can serve several holders.
    EXPECT_EQ(bytes.get(), shared.get());
    // Eight header bytes and three numbers of nine bytes make 35.
    EXPECT_EQ(bytes->size(), 8u + 9u * 3u);
}

TEST(NetMessageTest, ReferenceCountsEndTheObjectOnce)
{
    struct CCounted : CRefCounted
    {
        explicit CCounted(std::atomic<int>& deleted) : m_deleted(deleted) {}
        ~CCounted() override { ++m_deleted; }
        // The counter lives outside the object, so it can still be read after the deletion, and a
        // second deletion would show as 2.
        std::atomic<int>& m_deleted;
    };
    std::atomic<int> deleted{0};
    auto* counted = new CCounted(deleted);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
    {
        // The reference is taken before the thread starts, so the object cannot end while a thread
        // has yet to run.
        counted->AddRef();
        threads.emplace_back(
            [counted]
            {
                for (int n = 0; n < 1000; ++n)
                {
                    counted->AddRef();
                    counted->Release();
                }
                counted->Release();
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The threads' 8008 AddRef and Release calls cancel out, leaving the reference that came with
    // new. The next Release drops it, returns 0 and deletes the object.
    EXPECT_EQ(deleted.load(), 0);
    EXPECT_EQ(counted->Release(), 0);
    EXPECT_EQ(deleted.load(), 1);

    auto* event = new SmartEvent();
    event->AddRef();
    event->SetEvent();
    // A timeout of 0 only tests the event. The first Lock uses up the signal, so the second finds
    // none.
    EXPECT_TRUE(event->Lock(0));
    EXPECT_FALSE(event->Lock(0)) << "auto-reset";
    // Two releases are needed, one for the AddRef above and one for the reference from new.
    event->Release();
    event->Release();
}
