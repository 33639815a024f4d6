#include "QwdMessageCheck.h"

#include "Archive.h"
#include "FuzzSupport.h"
#include "QWDMessage.h"
#include "WireCodec.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    FuzzSupport::Fail(std::string("console message round trip: ") + what);
}

std::vector<BYTE> Encode(const CQWDMessage& message)
{
    CQWDMessage copy(message);
    CMemFile file;
    {
        CArchive out(&file, CArchive::store);
        copy.Serialize(out);
        out.Flush();
    }
    return file.Detach();
}
} // namespace

// The encoding is the comparison: encoded, decoded and encoded again, a message must give the
// same bytes both times (ids, tags, values, texts and buffers alike).
void CheckQwdRoundTrip(const CQWDMessage& message)
{
    std::vector<BYTE> first = Encode(message);
    CMemFile file(first.data(), first.size());
    CArchive in(&file, CArchive::load);
    if (in.FillBuffer(static_cast<UINT>(first.size() + 1)) != first.size())
        Fail("the written message could not be read back");
    CWireMessageScanner scanner(true);
    CQWDMessage decoded;
    if (WireReadMessage(in, scanner, decoded) != CWireMessageScanner::Complete)
        Fail("the written message does not scan as one message");
    if (!in.IsBufferEmpty())
        Fail("bytes are left after the written message");
    if (Encode(decoded) != first)
        Fail("the message read back differs from the message written");
}
