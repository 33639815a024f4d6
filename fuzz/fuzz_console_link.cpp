// The console's protocol layer behind its stream reader: every message from the Communications
// Manager handed to CComlink, which hands the records of the initial loads and status updates to
// the owner's directory and passes the rest to the main window (here a window that reads each
// message as the console does: into the records of its id, whose every text and number it looks up
// in the directory).
#include "Comlink.h"
#include "ConsoleProtocol.h"
#include "DirectoryComlinkOwner.h"
#include "FuzzSupport.h"
#include "MessageRouting.h"
#include "QWDMessage.h"
#include "SiteDirectory.h"
#include "WireStream.h"

namespace
{
// Looks every text of a record up as a dial number and every number as a URL id.
struct CLookUpFields
{
    const CSiteDirectory& directory;
    void operator()(const char*, const CString& text) { directory.GetURLForDialNumber(text); }
    void operator()(const char*, const int32_t& value) { directory.GetDialNumberForURL(value); }
    void operator()(const char*, const ConsoleProtocol::Long& value) { directory.GetDialNumberForURL(value); }
    void operator()(const char*, const ConsoleProtocol::Buffer&) {}
    template <class T> void operator()(const char* name, const std::optional<T>& value)
    {
        if (value)
            (*this)(name, *value);
    }
    template <class Entry> void operator()(const char*, const std::vector<Entry>& entries)
    {
        for (const Entry& entry : entries)
            const_cast<Entry&>(entry).Fields(*this);
    }
};

// Reads the message into every record the console side has for its id.
struct CReadEveryRecord
{
    const CQWDMessage& message;
    const CSiteDirectory& directory;
    template <class Record> void operator()()
    {
        if (Record::kDirection != ConsoleProtocol::ToConsole || Record::kId != message.GetId())
            return;
        Record record;
        ConsoleProtocol::Read(message, record);
        CLookUpFields lookUp{directory};
        record.Fields(lookUp);
    }
};

class CFuzzMainWindow : public CDirectoryComlinkOwner
{
public:
    LRESULT LoadInitialDataFromComlink(WPARAM, LPARAM) override
    {
        m_directory.SortExtensions(true);
        m_bLoaded = true;
        return 0;
    }
    void OnServerMessage(const CQWDMessage& message, const SLinkReadRecord&) override
    {
        ConsoleProtocol::ForEachMessage(CReadEveryRecord{message, m_directory});
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzMainWindow window;
    CComlink comlink(&window);
    ReadWireStream<CQWDMessage>(data, size, false, [&](CQWDMessage& message) { comlink.OnMessage(message); });
    return 0;
}
