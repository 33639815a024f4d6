// The dispatcher of a console connection and its login cases: who may send what before logging in,
// the version check and the update offer, the refusals and the acceptance of a login.
#include "NetServerSocket.h"

#include "AuthConfiguration.h"
#include "ConsoleProtocol.h"
#include "FileTransferManager.h"
#include "Logger.h"
#include "NetServer.h"
#include "NetUserManager.h"

#include <algorithm>
#include <climits>

using namespace ConsoleProtocol;

void CNetServerSocket::OnMessage(CNetMessage& message)
{
    PV_TRACE("CNetServerSocket::OnMessage");
    long lId = message.GetId();
    // The transport's own messages (a ping, the orderly close) need no answer.
    if (lId < 0)
        return;
    if (!IsAllowedBeforeLogin(static_cast<int>(lId)) && !IsLoggedIn())
    {
        // A stranger cannot fill the log: one line per connection, then silence.
        uint64_t nLeftOut = 0;
        if (AdmitRefusalLine("before the login", nLeftOut))
            PV_LOG_ERR << "User " << m_userID << " has not logged in: " << GetMessageIDName(lId)
                       << " is ignored, and what it sends before logging in is ignored without a line";
        return;
    }
    // Keep-alives leave no line; other messages one at the detailed level only, since a console
    // may repeat them at will.
    if (lId <= 100 && lId != IsServerAlive)
    {
        LogRead();
        PV_LOG_DETAIL << "Message received: (" << GetMessageIDName(lId) << "), user " << m_userID;
    }
    switch (lId)
    {
    case UserJoin:
    case UserReJoin:
    case LAUserJoin:
    case InitialExtensionLoadPromptResponse:
        OnLogin(message);
        return;
    case IsServerAlive:
        return;
    default:
        if (m_pServer)
            m_pServer->OnConsoleRequest(*this, message);
        return;
    }
}

SUserJoin CNetServerSocket::ReadLogin(const CNetMessage& message)
{
    SUserJoin login;
    if (message.GetId() == InitialExtensionLoadPromptResponse)
    {
        SInitialExtensionLoadPromptResponse response;
        Read(message, response);
        login.extension = response.extension;
        login.password = response.password;
    }
    else
        Read(message, login);
    return login;
}

void CNetServerSocket::CountFailedLogin(const CString& strExt)
{
    ++m_nFailedLogins;
    if (m_pServer)
        m_pServer->OnLoginFailed(m_strPeerAddress, strExt);
    int nMax = m_pServer ? m_pServer->GetSettings().nMaxFailedLogins : 5;
    if (nMax > 0 && m_nFailedLogins >= nMax)
    {
        uint64_t nLeftOut = 0;
        if (AdmitRefusalLine("failed logins", nLeftOut))
            PV_LOG_ERR << "User " << m_userID << " failed to log in " << m_nFailedLogins
                       << " times: closing the connection" << CRefusalLog::LeftOutText(nLeftOut);
        // Orderly: the last refusal still reaches the console.
        CloseConnection(true, false);
    }
}

void CNetServerSocket::OfferUpdate(const CString& strExt, const CString& strPwd)
{
    PV_TRACE("CNetServerSocket::OfferUpdate");
    CFileTransferManager* pUpdates = m_pServer->GetParts().pUpdates;
    SSoftwareUpdateNeeded offer;
    offer.updateMode = pUpdates->GetUpdateMode();
    offer.packetSize = CFileTransferManager::PACKET_SIZE;
    offer.packetCount = pUpdates->GetNumberOfPackets();
    offer.totalSize = pUpdates->GetTotalSize();
    offer.fileName = pUpdates->GetFileName();
    offer.updateVersion = m_pServer->GetUpdateVersion();
    offer.signature.bytes = pUpdates->GetSignature();

    // What the answer to the offer may do is decided now, by the server.
    CUpdateOffer remembered;
    remembered.m_bOffered = true;
    remembered.m_nUpdateMode = offer.updateMode;
    bool bAdmin = false;
    remembered.m_bCredentialsValid =
        !strExt.IsEmpty() && IsValidUserName(strExt) &&
        m_pServer->GetAuthConfiguration().CheckLogin(strExt, strPwd, bAdmin) == LOGIN_ACCEPTED;
    remembered.m_strExtension = remembered.m_bCredentialsValid ? strExt : CString();
    remembered.m_bAdministrator = remembered.m_bCredentialsValid && bAdmin;
    {
        std::lock_guard<std::mutex> lock(m_offerMutex);
        m_updateOffer = remembered;
    }
    SendRecord(offer);
    // Declining the offer admits valid credentials only, so the join's password was put to the
    // test: it counts like any login, and guessing this way is slowed and stopped the same.
    if (strExt.IsEmpty())
        return;
    if (remembered.m_bCredentialsValid)
        m_pServer->OnLoginSucceeded(m_strPeerAddress, strExt);
    else
        CountFailedLogin(strExt);
}

void CNetServerSocket::OnLogin(CNetMessage& message)
{
    PV_TRACE("CNetServerSocket::OnLogin");
    if (!m_pServer)
    {
        PV_LOG_ERR << "User " << m_userID << ": no server to log in to";
        return;
    }
    const long lId = message.GetId();
    const SUserJoin login = ReadLogin(message);
    CString strExt = login.extension;
    CString strPwd = login.password;
    CString swVersion = login.version;
    // The lines of a refused login go through the refusal log: a connection that has not logged
    // in writes one line in all, a console one per cause a minute.
    uint64_t nLeftOut = 0;
    auto admit = [this, &nLeftOut](const char* cause) { return AdmitRefusalLine(cause, nLeftOut); };

    // The answer to a prompt is checked before anything else.
    if (lId == InitialExtensionLoadPromptResponse)
    {
        PV_LOG_DETAIL << "strExt: " << strExt;
        if (!IsValidUserName(strExt))
        {
            if (admit("login: invalid user name"))
                PV_LOG_ERR << "!IsValidUserName(strExt) - SendMessage: InvalidUserName"
                           << CRefusalLog::LeftOutText(nLeftOut);
            SendRecord(SInvalidUserName());
            CountFailedLogin(strExt);
            return;
        }
        if (!m_pServer->GetAuthConfiguration().IsValidUser(strExt))
        {
            if (admit("login: unknown user"))
                PV_LOG_ERR << "!m_pServer->IsValidUser(strExt) - SendMessage: RepeatInitialExtensionLoadPromptExtension"
                           << CRefusalLog::LeftOutText(nLeftOut);
            SendRecord(SRepeatInitialExtensionLoadPromptExtension());
            CountFailedLogin(strExt);
            return;
        }
        bool bAdmin = false;
        if (m_pServer->GetAuthConfiguration().CheckLogin(strExt, strPwd, bAdmin) == LOGIN_WRONG_PASSWORD)
        {
            if (admit("login: wrong password"))
                PV_LOG_ERR << "strConfigdPwd != strPwd - SendMessage: RepeatInitialExtensionLoadPromptPassword"
                           << CRefusalLog::LeftOutText(nLeftOut);
            SendRecord(SRepeatInitialExtensionLoadPromptPassword());
            CountFailedLogin(strExt);
            return;
        }
    }

    // The password never reaches the log.
    if (message.GetNbElements() >= 2)
        PV_LOG_DETAIL << "strExt: " << strExt << ", strPwd: ******";

    if (lId != InitialExtensionLoadPromptResponse)
    {
        PV_LOG_DETAIL << "swVersion: " << swVersion;
        if (!m_pServer->SupportingACCVersion(swVersion))
        {
            if (admit("login: unsupported version"))
                PV_LOG_ERR << "! m_pServer->SupportingACCVersion( swVersion ) (version "
                           << Logger::Excerpt(swVersion.str(), 40) << ")" << CRefusalLog::LeftOutText(nLeftOut);
            CFileTransferManager* pUpdates = m_pServer->GetParts().pUpdates;
            if (!pUpdates || !pUpdates->IsUpgradeAvailable() ||
                IsBuiltInAdminLogin(strExt, strPwd, m_strPeerAddress))
            {
                SIncompatibleClientVersion incompatible;
                incompatible.updateVersion = m_pServer->GetUpdateVersion();
                SendRecord(incompatible);
            }
            else
                OfferUpdate(strExt, strPwd);
            return;
        }
        // A console of a version "ACSSoftwareSupport.xml" lists: a line a minute by address (by
        // user once logged in), however many such logins come.
        uint64_t nNoticeLeftOut = 0;
        if (!CNetServer::IsServerVersion(swVersion) &&
            AdmitNoticeLine("login: listed version", nNoticeLeftOut))
            PV_LOG << "A console of version " << Logger::Excerpt(swVersion.str(), 40) << " logs in from "
                   << m_strPeerAddress << ": accepted, \"ACSSoftwareSupport.xml\" lists it"
                   << CRefusalLog::LeftOutText(nNoticeLeftOut);
    }

    if (strExt.IsEmpty())
    {
        if (admit("login: no user name"))
            PV_LOG_ERR << "strExt.IsEmpty() - SendMessage: InitialExtensionLoadPrompt"
                       << CRefusalLog::LeftOutText(nLeftOut);
        SendRecord(SInitialExtensionLoadPrompt());
        return;
    }
    if (m_pServer->IsADisconnectWarningInProgress())
    {
        SJoinDeniedTimedDisconnectInProgress denied;
        denied.timeoutSeconds = m_pServer->GetDisconnectWarningTimeout();
        if (admit("login: disconnect warning"))
            PV_LOG_ERR << "m_pServer->IsADisconnectWarningInProgress() - SendMessage: discWarningInProgress ("
                       << denied.timeoutSeconds << " s)" << CRefusalLog::LeftOutText(nLeftOut);
        SendRecord(denied);
        return;
    }
    if (!IsBuiltInAdminLogin(strExt, strPwd, m_strPeerAddress))
    {
        if (!IsValidUserName(strExt))
        {
            if (admit("login: invalid user name"))
                PV_LOG_ERR << "!IsValidUserName(strExt) - SendMessage: InvalidUserName"
                           << CRefusalLog::LeftOutText(nLeftOut);
            SendRecord(SInvalidUserName());
            CountFailedLogin(strExt);
            return;
        }
        bool bAdmin = false;
        switch (m_pServer->GetAuthConfiguration().CheckLogin(strExt, strPwd, bAdmin))
        {
        case LOGIN_UNKNOWN_EXTENSION:
            if (admit("login: unknown user"))
                PV_LOG_ERR << "m_pServer->GetPasswordForExtension( strExt, strConfigdPwd ) - SendMessage: "
                              "InitialExtensionLoadPrompt"
                           << CRefusalLog::LeftOutText(nLeftOut);
            SendRecord(SInitialExtensionLoadPrompt());
            CountFailedLogin(strExt);
            return;
        case LOGIN_WRONG_PASSWORD:
            if (admit("login: wrong password"))
                PV_LOG_ERR << "strConfigdPwd != strPwd - SendMessage: RepeatInitialExtensionLoadPromptPassword"
                           << CRefusalLog::LeftOutText(nLeftOut);
            SendRecord(SRepeatInitialExtensionLoadPromptPassword());
            CountFailedLogin(strExt);
            return;
        case LOGIN_ACCEPTED:
            break;
        }
    }

    // Accepted, unless the user logs in faster than its pace.
    if (const int64_t nWaitMs = m_pServer->TakeLoginOfUser(strExt))
    {
        RefuseLoginOverPace(strExt, nWaitMs);
        return;
    }
    // A login writes who and from where, then its result; its steps are detail.
    PV_LOG << "Login of user " << strExt << " from " << m_strPeerAddress << " on connection " << m_userID;
    std::string result;
    {
        Logger::DetailScope detail;
        m_pServer->OnLoginSucceeded(m_strPeerAddress, strExt);
        if ((lId == UserJoin || lId == InitialExtensionLoadPromptResponse) &&
            m_pServer->RefuseLoginWhenFull(*this, strExt))
            return;
        CNetUserManager* pUsers = GetUsers();
        switch (lId)
        {
        case UserReJoin:
            if (pUsers && pUsers->CountUsersWithDialNumber(strExt) == 1)
                result = "Confirmation: User " + strExt.str() + " already connected to server";
            else
            {
                PV_LOG_ERR << "User " << strExt << " could not connect to server";
                SendRecord(SRepeatInitialExtensionLoadPromptExtension());
                CountFailedLogin(strExt);
                return;
            }
            break;
        case UserJoin:
        case InitialExtensionLoadPromptResponse:
            if (m_pServer->AddUser(strExt, m_userID))
            {
                result = "User " + strExt.str() + " connected to server";
                SendRecord(SUserAuthenticated());
            }
            else
                PV_LOG_ERR << "Could not add user " << m_userID << " (" << strExt << ")";
            break;
        default: // LAUserJoin: admitted without a registered login
            PV_LOG_ERR << "Could not add user " << m_userID << " (" << strExt << ")";
            break;
        }
        // Credentials that were accepted end the wait for a login, registered or not.
        m_nFailedLogins = 0;
        DisarmLoginDeadline();
        m_pServer->RunAdmissionSequence(*this, AdmissionLogin, strExt);
    }
    if (!result.empty())
        PV_LOG << result;
}

void CNetServerSocket::RefuseLoginOverPace(const CString& strUser, int64_t nWaitMs)
{
    // The answer tells the console when to come back; the login was not tried, so it is no failure.
    SJoinDeniedTimedDisconnectInProgress denied;
    denied.timeoutSeconds = static_cast<int32_t>(std::min<int64_t>((nWaitMs + 999) / 1000, INT32_MAX));
    denied.reason = static_cast<int32_t>(!strUser.IsEmpty() && m_pServer->IsLoginHeldForFlood(strUser)
                                             ? EJoinDeniedReason::HeldAfterFlood
                                             : EJoinDeniedReason::LoginsPaced);
    uint64_t nLeftOut = 0;
    const bool bLine = strUser.IsEmpty()
                           ? AdmitRefusalLine("login over the address's pace", nLeftOut)
                           : m_pServer->AdmitUserLine(CNetServer::UserKeyOf(strUser), "login over its pace", nLeftOut);
    if (bLine)
    {
        if (strUser.IsEmpty())
            PV_LOG_ERR << "Logins from " << m_strPeerAddress << " come faster than their pace: the login on connection "
                       << m_userID << " is refused for " << denied.timeoutSeconds << " s"
                       << CRefusalLog::LeftOutText(nLeftOut);
        else
            PV_LOG_ERR << "Logins of user " << strUser << " come faster than their pace: the login from "
                       << m_strPeerAddress << " is refused for " << denied.timeoutSeconds << " s"
                       << CRefusalLog::LeftOutText(nLeftOut);
    }
    SendRecord(denied);
}
