// The console's protocol layer behind its stream reader: every message from the Communications
// Manager handed to CComlink, which fills the directory from the initial loads, applies status
// updates and passes the rest to the main window (here a window that reads each message as the
// console's does: every element of it).
#include "Comlink.h"
#include "ComlinkOwner.h"
#include "FuzzSupport.h"
#include "MessageRouting.h"
#include "QWDMessage.h"
#include "WireStream.h"

namespace
{
class CFuzzMainWindow : public CMessageTarget, public IComlinkOwner
{
public:
    CFuzzMainWindow() { CreateTarget(); }
    ~CFuzzMainWindow() override { DestroyTarget(); }

    HWND GetServerMessageWindow() const override { return GetSafeHwnd(); }
    bool IsInitialLoadFinished() const override { return m_bLoaded; }
    LRESULT LoadInitialDataFromComlink(WPARAM, LPARAM) override
    {
        if (m_pComlink)
            m_pComlink->SortExtensions(true);
        m_bLoaded = true;
        return 0;
    }
    LRESULT WindowProc(UINT message, WPARAM, LPARAM lParam) override
    {
        if (message != WM_APP_SERVER_MESSAGE || !m_pComlink)
            return 0;
        const CQWDMessage* received = reinterpret_cast<const CQWDMessage*>(lParam);
        for (long i = 0; i < received->GetNbElements(); ++i)
        {
            CString text;
            received->GetAt(i, text);
            m_pComlink->GetURLForDialNumber(text);
            long value = 0;
            received->GetAt(i, value);
            m_pComlink->GetDialNumberForURL(static_cast<int>(value));
        }
        return 0;
    }

    CComlink* m_pComlink = nullptr;
    bool m_bLoaded = false;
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
    window.m_pComlink = &comlink;
    ReadWireStream<CQWDMessage>(data, size, false, [&](CQWDMessage& message) { comlink.OnMessage(message); });
    return 0;
}
