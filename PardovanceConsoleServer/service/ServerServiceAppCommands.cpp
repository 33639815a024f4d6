// The console command wrappers: the only road from a console's request to the PBX link. Each one
// takes the connector lock, requires the link to be up and a link object to exist, and hands the
// request to the link, which queues the PBX command and returns at once. Numbers and texts were
// checked where the console's request was read.
#include "ServerServiceApp.h"

#include "Logger.h"

namespace
{
// The state check, then the connector check; exactly one line is logged for a refusal.
CBoxConnector* UsableConnector(CServerServiceApp& app, CBoxConnector* connector, bool acceptConnecting)
{
    PV_TRACE("CServerServiceApp::UsableConnector");
    // The state is read once into a local, so the test and the log line below speak of the same
    // value even if the link changes in between. Callers hold the connector lock here, so whatever
    // GetServerState locks is taken inside it.
    ServerConnectionState state = app.GetServerState();
    // With acceptConnecting false only STATE_CONNECTED passes; with true STATE_CONNECTING passes
    // too, and any other state is still refused.
    bool stateOk = state == STATE_CONNECTED || (acceptConnecting && state == STATE_CONNECTING);
    if (!stateOk)
    {
        PV_LOG << "The box is not in the correct state (current state is " << static_cast<int>(state) << ")";
        return nullptr;
    }
    // The state alone does not prove that a link object exists, so a null pointer is refused even
    // when the state is right.
    if (!connector)
    {
        PV_LOG << "box connector is null";
        return nullptr;
    }
    // The pointer is borrowed: m_pBoxConnector keeps the ownership, so a caller uses it only while
    // it still holds the connector lock.
    return connector;
}

} // namespace

bool CServerServiceApp::CallSendDialCommand(int extension, const CDialText& number, int external)
{
    PV_TRACE("CServerServiceApp::CallSendDialCommand");
    // The lock is taken before m_pBoxConnector is read and is held until the function returns, so
    // the pointer check and the send are one step for other holders of this lock.
    CSingleLock lock(&m_connectorLock, true);
    CBoxConnector* connector = UsableConnector(*this, m_pBoxConnector.get(), false);
    if (!connector)
        return false;
    // Only 0 selects the plain dial; any other value, such as 1 or -1, goes out as an external
    // dial. The link's own result is passed on, so false can mean a refusal here or in the link.
    return external == 0 ? connector->SendDialCommand(extension, number)
                         : connector->SendDialExternalCommand(extension, number);
}

bool CServerServiceApp::CallSendFlashCommand(int extension, int digit)
{
    PV_TRACE("CServerServiceApp::CallSendFlashCommand");
    CSingleLock lock(&m_connectorLock, true);
    CBoxConnector* connector = UsableConnector(*this, m_pBoxConnector.get(), false);
    // The && stops at a null connector: the refusal, already logged, becomes false and nothing is
    // sent.
    return connector && connector->SendFlashCommand(extension, digit);
}

bool CServerServiceApp::CallSendHangupCommand(int extension)
{
    PV_TRACE("CServerServiceApp::CallSendHangupCommand");
    CSingleLock lock(&m_connectorLock, true);
    CBoxConnector* connector = UsableConnector(*this, m_pBoxConnector.get(), false);
    return connector && connector->SendHangupCommand(extension);
}

bool CServerServiceApp::CallSendPickupCommand(int extension, int party)
{
    PV_TRACE("CServerServiceApp::CallSendPickupCommand");
    CSingleLock lock(&m_connectorLock, true);
    CBoxConnector* connector = UsableConnector(*this, m_pBoxConnector.get(), false);
    return connector && connector->SendPickupCommand(extension, party);
}

bool CServerServiceApp::CallSendBlindTransferCommand(int extension, const CDialText& target)
{
    PV_TRACE("CServerServiceApp::CallSendBlindTransferCommand");
    CSingleLock lock(&m_connectorLock, true);
    CBoxConnector* connector = UsableConnector(*this, m_pBoxConnector.get(), false);
    if (!connector)
        return false;
    return connector->SendBlindTransferCommand(extension, target);
}

bool CServerServiceApp::CallSendParkCommand(int extension)
{
    PV_TRACE("CServerServiceApp::CallSendParkCommand");
    CSingleLock lock(&m_connectorLock, true);
    CBoxConnector* connector = UsableConnector(*this, m_pBoxConnector.get(), false);
    return connector && connector->SendParkCommand(extension);
}

bool CServerServiceApp::CallSendRedirectCommand(int extension, const CDialText& target)
{
    PV_TRACE("CServerServiceApp::CallSendRedirectCommand");
    CSingleLock lock(&m_connectorLock, true);
    CBoxConnector* connector = UsableConnector(*this, m_pBoxConnector.get(), false);
    if (!connector)
        return false;
    return connector->SendRedirectCommand(extension, target);
}

bool CServerServiceApp::CallSendUnparkCommand(int extension, int party)
{
    PV_TRACE("CServerServiceApp::CallSendUnparkCommand");
    CSingleLock lock(&m_connectorLock, true);
    CBoxConnector* connector = UsableConnector(*this, m_pBoxConnector.get(), false);
    return connector && connector->SendUnparkCommand(extension, party);
}

// The first number is the target, not the extension of a requester, and the park slot follows.
// Both are plain ints, so the compiler does not catch swapped arguments.
bool CServerServiceApp::CallSendTransferParkedCommand(int target, int parkSlot)
{
    PV_TRACE("CServerServiceApp::CallSendTransferParkedCommand");
    CSingleLock lock(&m_connectorLock, true);
    CBoxConnector* connector = UsableConnector(*this, m_pBoxConnector.get(), false);
    return connector && connector->SendTransferParkedCommand(target, parkSlot);
}

// The source comes first and the target second, and the link gets them in the same order.
bool CServerServiceApp::CallSendForwardCommand(int source, int target)
{
    PV_TRACE("CServerServiceApp::CallSendForwardCommand");
    CSingleLock lock(&m_connectorLock, true);
    CBoxConnector* connector = UsableConnector(*this, m_pBoxConnector.get(), false);
    return connector && connector->SendForwardCommand(source, target);
}

bool CServerServiceApp::CallResetBox()
{
    PV_TRACE("CServerServiceApp::CallResetBox");
    CSingleLock lock(&m_connectorLock, true);
    CBoxConnector* connector = UsableConnector(*this, m_pBoxConnector.get(), false);
    if (!connector)
        return false;
    // No result is taken from the link here, so the true below says only that the reset was handed
    // over, not that the box has restarted.
    connector->ResetBox();
    return true;
}

FirmwareVersion CServerServiceApp::CallGetFirmwareVersion()
{
    PV_TRACE("CServerServiceApp::CallGetFirmwareVersion");
    CSingleLock lock(&m_connectorLock, true);
    // The one wrapper that passes true: the version can also be asked for while the link is still
    // connecting.
    CBoxConnector* connector = UsableConnector(*this, m_pBoxConnector.get(), true);
    // A refusal gives a default-constructed FirmwareVersion instead of an error, so the caller has
    // to recognise that value. The result is built before the lock is released.
    return connector ? connector->GetFirmwareVersion() : FirmwareVersion();
}
