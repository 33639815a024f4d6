#include "Comlink.h"

#include "ComlinkOwner.h"
#include "ConsoleProtocol.h"
#include "Logger.h"
#include "SiteDirectory.h"

#include <algorithm>
#include <iterator>
#include <utility>

using namespace ConsoleProtocol;

CComlink::CComlink(IComlinkOwner* owner) : m_pOwner(owner)
{
    PV_TRACE("CComlink::CComlink");
}

CComlink::~CComlink() = default;

namespace
{
// The messages that change the site's rows or the own calls, and so need the site the owner makes
// of the initial load: until the owner has taken the load over they are dropped here, and the
// console's handlers never see them. The two status messages wait as well, yet they are not lost:
// before the load they update the directory, of which the load is made.
constexpr long kHeldUntilLoad[] = {ExtensionStatusChanged,  LineStatusChanged,   CallerId,
                                   RelationshipStatus,      CallInfoSystem,      RemoveMyCall,
                                   ParkQueueStatusInfo,     HoldQueueStatusInfo, WaitingForParkNotification,
                                   YouGotParkedNotification, PartyCallStatus};
} // namespace

bool CComlink::IsMessageAllowedBeforeInitialLoad(long id)
{
    return std::find(std::begin(kHeldUntilLoad), std::end(kHeldUntilLoad), id) == std::end(kHeldUntilLoad);
}

const CSiteDirectory* CComlink::Directory() const
{
    return m_pOwner ? &m_pOwner->GetSiteDirectory() : nullptr;
}

template <class Record> void CComlink::ToDirectory(const CQWDMessage& message, Record& record)
{
    PV_TRACE("CComlink::ToDirectory");
    Read(message, record);
    if constexpr (requires { record.entries; })
    {
        // A count beyond the entries the message holds is logged; the entries present are read.
        const int32_t count = ReadAnnouncedCount(message);
        const size_t available = record.entries.size();
        if (count > 0 && static_cast<size_t>(count) > available)
            PV_LOG_ERR << GetMessageIDName(message.GetId()) << " announces " << count
                       << " entries but carries " << available << "; reading " << available;
    }
}

template <class Record> void CComlink::ToDirectory(const CQWDMessage& message)
{
    LogReceived(GetMessageIDName(Record::kId));
    Record record;
    ToDirectory(message, record);
    if (m_pOwner)
        m_pOwner->LoadSiteDirectory(std::move(record));
}

bool CComlink::IsHeldBack(long id) const
{
    return m_pOwner && !m_pOwner->IsInitialLoadFinished() && !IsMessageAllowedBeforeInitialLoad(id);
}

void CComlink::LogReceived(const CString& name) const
{
    const CSiteDirectory* directory = Directory();
    PV_LOG << "(Client " << (directory ? directory->GetMyExtensionURL() : 0)
           << ") Message received: " << name;
}

template <class Record> void CComlink::ToDirectoryOrOwner(const CQWDMessage& message, const CString& name)
{
    Record changed;
    ToDirectory(message, changed);
    if (IsHeldBack(Record::kId))
    {
        // Before the load the directory takes the status; the owner's site is made of it.
        LogReceived(name);
        m_pOwner->UpdateDirectoryStatus(changed);
        return;
    }
    SLinkReadRecord read;
    if constexpr (Record::kId == ExtensionStatusChanged)
        read.extensionStatus = &changed;
    else
        read.lineStatus = &changed;
    Forward(message, name, read);
}

void CComlink::OnMessage(CQWDMessage& message)
{
    PV_TRACE("CComlink::OnMessage");
    long id = message.GetId();
    CString name = GetMessageIDName(id);
    // The messages of the site's directory are read here, once each; every other message goes to
    // the owner (Forward), which logs it.
    switch (id)
    {
    // A status message is read once: after the load the owner gets the record with the message
    // and hands it to the site model.
    case ExtensionStatusChanged:
        ToDirectoryOrOwner<SExtensionStatusChanged>(message, name);
        break;
    case LineStatusChanged:
        ToDirectoryOrOwner<SLineStatusChanged>(message, name);
        break;
    case InitialExtensionLoad:
        ToDirectory<SInitialExtensionLoad>(message);
        break;
    case InitialLineLoad:
        ToDirectory<SInitialLineLoad>(message);
        break;
    case InitialLoadFinished:
        LogReceived(name);
        if (m_pOwner)
            m_pOwner->LoadInitialDataFromComlink(0, 0);
        break;
    case InitialRingGroupLoad:
        ToDirectory<SInitialRingGroupLoad>(message);
        break;
    case InitialHuntGroupLoad:
        ToDirectory<SInitialHuntGroupLoad>(message);
        break;
    case InitialGeneralMailboxLoad:
        ToDirectory<SInitialGeneralMailboxLoad>(message);
        break;
    case InitialRemoteExtensionLoad:
        ToDirectory<SInitialRemoteExtensionLoad>(message);
        break;
    default:
        Forward(message, name);
        break;
    }
}

void CComlink::Forward(const CQWDMessage& message, const CString& name, const SLinkReadRecord& read)
{
    PV_TRACE("CComlink::Forward");
    if (!m_pOwner)
    {
        // Read and dropped; the calls' own removals are too many to log.
        if (message.GetId() != RemoveMyCall)
            LogReceived(name);
        return;
    }
    if (IsHeldBack(message.GetId()))
    {
        PV_LOG << "Skipping processing of message " << name
               << " due to InitialLoadFinished message not received/processed yet";
        return;
    }
    // The connection's notifications run on the thread that opened it, the owner's: the message is
    // handled before the next one is read.
    m_pOwner->OnServerMessage(message, read);
}

bool CComlink::Open(const CString& address, long port, bool quietClose)
{
    return OpenConnection(address, port, quietClose) != 0;
}

bool CComlink::IsOpen() const
{
    return IsConnected() != 0;
}

bool CComlink::Send(CQWDMessage& message, bool closeOnError)
{
    return SendMessageToServer(message, closeOnError) != 0;
}

void CComlink::Close(bool quiet)
{
    CloseConnection(quiet);
}

void CComlink::Release()
{
    CleanUp();
}

void CComlink::StartPing(DWORD periodMs, std::function<bool()> onLost)
{
    CQWDMessage ping(IsServerAlive);
    StartRepeatedSend(ping, periodMs, std::move(onLost));
}

void CComlink::StopPing()
{
    StopRepeatedSend();
}

void CComlink::OnDisconnect(QWDClientDisconnection reason)
{
    PV_TRACE("CComlink::OnDisconnect");
    if (!m_pOwner)
        return;
    m_pOwner->ForgetOwnExtension();
    if (reason != QWDDisconnectLocal)
        m_pOwner->OnConnectionFailed();
}
