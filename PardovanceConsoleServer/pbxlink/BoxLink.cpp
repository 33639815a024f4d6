/*
 * Passes the consoles' call commands to the current link object through one gate, WhenUp, which
 * checks the connection state, takes the lock and runs a small lambda on the object. Install and
 * Take change which object is current, and both let go of the lock before an old one is closed or
 * deleted. RefuseOverPace and DropCommands skip the state check and need only an object to be
 * there. The lock is held for the whole of a command, so Take cannot remove the object in the
 * middle of one.
 */
#include "BoxLink.h"

#include "Logger.h"

CBoxLink::~CBoxLink()
{
    // Take returns with the lock released, so the deletion here does not run under it either.
    Take().reset();
}

CBoxConnector* CBoxLink::Install(std::unique_ptr<CBoxConnector> connector)
{
    // The old link is closed and deleted before the new one is stored, outside the lock. Until the
    // store below, Current gives null and commands find no object.
    std::unique_ptr<CBoxConnector> previous = Take();
    previous.reset();
    CSingleLock lock(&m_lock, true);
    m_pConnector = std::move(connector);
    return m_pConnector.get();
}

CBoxConnector* CBoxLink::Current()
{
    CSingleLock lock(&m_lock, true);
    return m_pConnector.get();
}

std::unique_ptr<CBoxConnector> CBoxLink::Take()
{
    std::unique_ptr<CBoxConnector> connector;
    {
        CSingleLock lock(&m_lock, true);
        connector = std::move(m_pConnector);
    }
    // Closed once no command can reach it, with the lock released: its report of the close
    // reaches the connection, which takes locks of its own.
    if (connector)
        connector->CloseConnection();
    return connector;
}

bool CBoxLink::IsConnected()
{
    CSingleLock lock(&m_lock, true);
    return m_pConnector && m_pConnector->IsConnected();
}

template <class F> bool CBoxLink::WhenUp(bool bAcceptConnecting, F command)
{
    // The state is read before the lock is taken, so the link can be taken out between the two
    // steps; the null test below covers that case.
    const ServerConnectionState state = GetState();
    if (state != STATE_CONNECTED && !(bAcceptConnecting && state == STATE_CONNECTING))
    {
        uint64_t nLeftOut = 0;
        if (m_notUpLines.Admit("state " + std::to_string(static_cast<int>(state)), nLeftOut))
            PV_LOG << "The box is not in the correct state (current state is " << static_cast<int>(state)
                   << ")" << CRefusalLog::LeftOutText(nLeftOut);
        return false;
    }
    CSingleLock lock(&m_lock, true);
    if (!m_pConnector)
    {
        PV_LOG << "box connector is null";
        return false;
    }
    // The result is the command's own, so false means either that the link was not up or that the
    // command itself returned false.
    return command(*m_pConnector);
}

bool CBoxLink::RefuseOverPace(uint64_t nConsole)
{
    CSingleLock lock(&m_lock, true);
    return m_pConnector && m_pConnector->RefuseIfOverPace(nConsole);
}

size_t CBoxLink::DropCommands(uint64_t nConsole)
{
    // No state check: commands still queued can be dropped whenever an object exists, and without
    // one the count is 0.
    CSingleLock lock(&m_lock, true);
    return m_pConnector ? m_pConnector->MessageQueue().DropSource(nConsole) : 0;
}

FirmwareVersion CBoxLink::GetFirmwareVersion()
{
    FirmwareVersion version;
    // Unlike the call commands, this accepts a link that is still connecting. When WhenUp refuses,
    // the caller gets the version as default-constructed.
    WhenUp(true,
           [&version](CBoxConnector& connector)
           {
               version = connector.GetFirmwareVersion();
               return true;
           });
    return version;
}

bool CBoxLink::Dial(uint64_t nConsole, int extension, const CDialText& number, bool external)
{
    return WhenUp(false,
                  [&](CBoxConnector& c)
                  {
                      return external ? c.SendDialExternalCommand(extension, number, nConsole)
                                      : c.SendDialCommand(extension, number, nConsole);
                  });
}

bool CBoxLink::Flash(uint64_t nConsole, int extension, int digit)
{
    return WhenUp(false, [&](CBoxConnector& c) { return c.SendFlashCommand(extension, digit, nConsole); });
}

bool CBoxLink::Hangup(uint64_t nConsole, int extension)
{
    return WhenUp(false, [&](CBoxConnector& c) { return c.SendHangupCommand(extension, nConsole); });
}

bool CBoxLink::Pickup(uint64_t nConsole, int extension, int party)
{
    return WhenUp(false, [&](CBoxConnector& c) { return c.SendPickupCommand(extension, party, nConsole); });
}

bool CBoxLink::BlindTransfer(uint64_t nConsole, int extension, const CDialText& target)
{
    return WhenUp(false, [&](CBoxConnector& c) { return c.SendBlindTransferCommand(extension, target, nConsole); });
}

bool CBoxLink::Park(uint64_t nConsole, int extension)
{
    return WhenUp(false, [&](CBoxConnector& c) { return c.SendParkCommand(extension, nConsole); });
}

bool CBoxLink::Redirect(uint64_t nConsole, int extension, const CDialText& target)
{
    return WhenUp(false, [&](CBoxConnector& c) { return c.SendRedirectCommand(extension, target, nConsole); });
}

bool CBoxLink::Unpark(uint64_t nConsole, int extension, int party)
{
    return WhenUp(false, [&](CBoxConnector& c) { return c.SendUnparkCommand(extension, party, nConsole); });
}

bool CBoxLink::TransferParked(uint64_t nConsole, int target, int parkSlot)
{
    return WhenUp(false, [&](CBoxConnector& c) { return c.SendTransferParkedCommand(target, parkSlot, nConsole); });
}

bool CBoxLink::Forward(uint64_t nConsole, int source, int target)
{
    return WhenUp(false, [&](CBoxConnector& c) { return c.SendForwardCommand(source, target, nConsole); });
}

bool CBoxLink::ResetBox(uint64_t nConsole)
{
    // True tells only that the link was up and the reset was handed to it; the lambda reports no
    // outcome of the reset itself.
    return WhenUp(false,
                  [&](CBoxConnector& c)
                  {
                      c.ResetBox(nConsole);
                      return true;
                  });
}
