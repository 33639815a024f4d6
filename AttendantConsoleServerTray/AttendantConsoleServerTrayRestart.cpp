// The automatic restart of the Communications Manager: once a day at the configured time (when no
// call is in progress, or regardless of calls when so configured), and after a crash. Both run in
// the state poll.
#include "AttendantConsoleServerTrayApp.h"

#include "Logger.h"
#include "StringUtil.h"
#include "TrayStrings.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// If the time cannot be converted, the log shows the plain number of seconds instead of nothing.
// The format gives 19 characters for a four-digit year, well within the buffer.
std::string LocalTimeText(time_t when)
{
    struct tm local;
    if (!localtime_r(&when, &local))
        return std::to_string(when);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}
} // namespace

// The outputs are written only when there are exactly three parts. The parts are not range-checked
// and atoi makes 0 of a part without digits, so "3:x:0" reads as 3:00:00.
bool CAttendantConsoleServerTrayApp::ParseTimeText(const CString& text, int& hours, int& minutes,
                                                   int& seconds)
{
    std::vector<std::string> parts = SplitString(text.str(), ":");
    if (parts.size() != 3)
        return false;
    hours = atoi(parts[0].c_str());
    minutes = atoi(parts[1].c_str());
    seconds = atoi(parts[2].c_str());
    return true;
}

// Sets the next daily restart from the configured time, or from 3:00:00 when the text does not
// have three parts. It also zeroes the retry count, so each new restart time begins with its full
// number of retries.
void CAttendantConsoleServerTrayApp::SetRestartTime()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::SetRestartTime");
    int hours = 3, minutes = 0, seconds = 0;
    if (!ParseTimeText(m_config.m_szRestartWhen, hours, minutes, seconds))
        hours = 3, minutes = 0, seconds = 0;

    // The time of day on today's date, then on the following dates until it is not past. Each
    // date is converted on its own, so the library decides daylight saving for that day.
    time_t now = m_environment.clock->Now();
    struct tm today;
    localtime_r(&now, &today);
    time_t when = -1;
    for (int day = 0; day < 4; ++day)
    {
        // Each pass starts from a fresh copy because mktime rewrites the structure it is given. It
        // also carries over a day past the end of the month, so adding to tm_mday is enough.
        struct tm local = today;
        local.tm_mday += day;
        local.tm_hour = hours;
        local.tm_min = minutes;
        local.tm_sec = seconds;
        local.tm_isdst = -1;
        when = mktime(&local);
        // With the time 3:00:00 and a clock at 14:00, day 0 gives 3:00 today, which is past, and
        // day 1 gives 3:00 tomorrow, which is taken. A time equal to now is accepted as well;
        // HandleRestartDoneState has to allow for that.
        if (when != -1 && when >= now)
            break;
    }
    if (when == -1 || when < now)
    {
        PV_LOG_ERR << "No restart time can be made of \"" << m_config.m_szRestartWhen << "\"";
        // Zero is the mark for "no restart time", on which HandleCheckingState does nothing.
        when = 0;
    }
    m_restartTime = when;
    m_retryCount = 0;
    if (when)
        PV_LOG << "Next restart time: " << LocalTimeText(when);
}

void CAttendantConsoleServerTrayApp::SetNextRetryTime()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::SetNextRetryTime");
    int hours = 0, minutes = 2, seconds = 0;
    if (!ParseTimeText(m_config.m_szRestartRetryFrequency, hours, minutes, seconds))
        hours = 0, minutes = 2, seconds = 0;
    // "0:2:0" gives (0 * 60 + 2) * 60 + 0 = 120 seconds, and "1:30:15" gives 5415. The interval
    // counts from now, that is from the busy or missing answer, not from the restart time.
    time_t interval = (static_cast<time_t>(hours) * 60 + minutes) * 60 + seconds;
    m_nextRetryTime = m_environment.clock->Now() + interval;
    PV_LOG << "Next retry time: " << LocalTimeText(m_nextRetryTime);
}

bool CAttendantConsoleServerTrayApp::IsRestartTime()
{
    time_t now = m_environment.clock->Now();
    // The window includes its start and excludes its end: 3:00:00 with 5 seconds holds through
    // 3:00:04. Several polls fall into it, so a slightly late poll still catches the time, and the
    // state has to change to keep one restart time from acting twice.
    return m_restartTime <= now && now < m_restartTime + m_environment.timings.restartWindowSeconds;
}

bool CAttendantConsoleServerTrayApp::IsRestartRetryTime()
{
    time_t now = m_environment.clock->Now();
    return m_nextRetryTime <= now && now < m_nextRetryTime + m_environment.timings.restartWindowSeconds;
}

// Clears the question and both parts of the answer together, so a new round does not begin with
// flags of the last one. A refusal is only logged; AskForActivity clears the answer flag again
// before each question.
void CAttendantConsoleServerTrayApp::ResetRestartEvents()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::ResetRestartEvents");
    using TrayChannel::Op;
    SendRequests({{Op::Reset, TRAY_REQUEST_ACTIVITY_STATE},
                  {Op::Reset, TRAY_ACTIVITY_STATE_DETERMINED},
                  {Op::Reset, TRAY_ACTIVITY_PRESENT}});
}

void CAttendantConsoleServerTrayApp::CheckForServerRestart()
{
    if (m_config.m_bRestartEnabled)
        HandleCurrentRestartState();
}

// Runs one handler per poll and none of them waits, so a state set here is acted on at the next
// poll. The usual way is Checking, WaitingForActivityResponse, Restarting, RestartDone and back to
// Checking; busy or unanswered questions pass through WaitingforNextRetry and ask again.
void CAttendantConsoleServerTrayApp::HandleCurrentRestartState()
{
    switch (m_restartState)
    {
    case Checking:
        HandleCheckingState();
        break;
    case WaitingForActivityResponse:
        HandleWaitingForActivityResponse();
        break;
    case Restarting:
        HandleRestartingState();
        break;
    case WaitingforNextRetry:
        HandleWaitingforNextRetryState();
        break;
    case RestartDone:
        HandleRestartDoneState();
        break;
    }
}

void CAttendantConsoleServerTrayApp::AskForActivity()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::AskForActivity");
    // An answer left from an earlier question must not pass for the answer to this one.
    SendRequests({{TrayChannel::Op::Reset, TRAY_ACTIVITY_STATE_DETERMINED},
                  {TrayChannel::Op::Set, TRAY_REQUEST_ACTIVITY_STATE}});
    // The state moves on even if the request was refused. The answer limit counted from this time
    // then ends the wait, so a refused question is handled like one the service never answered.
    m_activityQuestionTime = m_environment.clock->Now();
    m_restartState = WaitingForActivityResponse;
}

void CAttendantConsoleServerTrayApp::StopForRestart()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::StopForRestart");
    // The service reads ..._AUTO_RESTART while it shuts down and tells the consoles.
    SetEvent(TRAY_AUTO_RESTART);
    PV_LOG << "Stopping the service " << kTrayServiceName << " for the daily restart";
    if (!m_environment.serviceControl->StopServiceByName(kTrayServiceName))
    {
        PV_LOG_ERR << "The service " << kTrayServiceName << " could not be stopped for the daily restart";
        ResetEvent(TRAY_AUTO_RESTART);
        // No second attempt follows for this restart time: RestartDone sets the next one. The mark
        // is taken back first, so a later ordinary stop is not announced as a restart.
        m_restartState = RestartDone;
        return;
    }
    m_restartStopTime = m_environment.clock->Now();
    // Must be false at the start of each restart, otherwise HandleRestartingState would take the
    // old, still running instance for the new one.
    m_bRestartStopSeen = false;
    m_restartState = Restarting;
}

// SetRestartTime moves on to the next date and zeroes the retry count. Without it
// HandleCheckingState would come back to the old restart time.
void CAttendantConsoleServerTrayApp::GiveUpForToday()
{
    PV_LOG << "Calls went on at every retry; no restart today";
    SetRestartTime();
    ResetRestartEvents();
    m_restartState = Checking;
}

void CAttendantConsoleServerTrayApp::HandleCheckingState()
{
    if (m_restartTime == 0)
        return; // no restart time: no daily restart
    time_t now = m_environment.clock->Now();
    // Tested before the window, so a missed time is replaced by a future one and not acted on
    // late. With 3:00:00 and a window of 5 seconds, a first poll at 3:00:05 or later skips that
    // day.
    if (now >= m_restartTime + m_environment.timings.restartWindowSeconds)
    {
        // The time passed without a poll (the machine slept, or the program was held up).
        PV_TRACE("CAttendantConsoleServerTrayApp::HandleCheckingState");
        PV_LOG_ERR << "The restart time " << LocalTimeText(m_restartTime) << " passed unnoticed";
        SetRestartTime();
        return;
    }
    if (!IsRestartTime())
        return;
    PV_TRACE("CAttendantConsoleServerTrayApp::HandleCheckingState");
    if (m_config.m_bRestartIgnoreActivity)
    {
        int iServerState = QueryServiceState();
        PV_LOG << "iServerState: " << iServerState;
        // There is nothing to stop, so the restart counts as done. Once the state is back at
        // Checking, the crash check decides whether a stopped service is started.
        if (iServerState == SERVICE_STATE_STOPPED || iServerState == SERVICE_STATE_UNKNOWN)
            m_restartState = RestartDone;
        else
            StopForRestart();
    }
    else
        AskForActivity();
}

void CAttendantConsoleServerTrayApp::HandleWaitingForActivityResponse()
{
    // Both "clear" and "unknown" count as not answered yet. Until the limit passes, each poll
    // simply returns and the question stays open.
    if (ReadEvent(TRAY_ACTIVITY_STATE_DETERMINED) != 1)
    {
        time_t now = m_environment.clock->Now();
        if (now < m_activityQuestionTime + m_environment.timings.activityAnswerLimitSeconds)
            return;
        // No answer: a stopped service is left to the crash rule, a running one is taken as busy.
        PV_TRACE("CAttendantConsoleServerTrayApp::HandleWaitingForActivityResponse");
        ResetEvent(TRAY_REQUEST_ACTIVITY_STATE);
        int iServerState = QueryServiceState();
        PV_LOG_ERR << "The service did not answer whether calls are in progress; iServerState: "
                   << iServerState;
        if (iServerState == SERVICE_STATE_STOPPED || iServerState == SERVICE_STATE_UNKNOWN)
            m_restartState = RestartDone;
        else
        {
            // Uses the same retry path as an answer that calls are in progress, so a service that
            // stays silent is asked again only a limited number of times.
            SetNextRetryTime();
            m_restartState = WaitingforNextRetry;
        }
        return;
    }
    PV_TRACE("CAttendantConsoleServerTrayApp::HandleWaitingForActivityResponse");
    if (ReadEvent(TRAY_ACTIVITY_PRESENT) == 1)
    {
        PV_LOG << "Calls are in progress";
        SetNextRetryTime();
        m_restartState = WaitingforNextRetry;
    }
    else
    {
        int iServerState = QueryServiceState();
        PV_LOG << "iServerState: " << iServerState;
        if (iServerState == SERVICE_STATE_STOPPED || iServerState == SERVICE_STATE_UNKNOWN)
            m_restartState = RestartDone;
        else
            StopForRestart();
    }
    // The answer is used up here, whichever way it was decided.
    ResetEvent(TRAY_ACTIVITY_STATE_DETERMINED);
}

void CAttendantConsoleServerTrayApp::HandleRestartingState()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::HandleRestartingState");
    int iServerState = QueryServiceState();
    PV_LOG << "iServerState: " << iServerState;
    // After the stop request the old instance may still report running for a while. Only a state
    // that is neither running nor unknown proves that it went down; from then on a running service
    // is the new instance. An unknown state proves nothing and is left out.
    if (iServerState != SERVICE_STATE_RUNNING && iServerState != SERVICE_STATE_UNKNOWN)
        m_bRestartStopSeen = true;

    // A usual course is running, stop pending, stopped, start pending, running: the first is
    // waited out, the stopped one leads to the start and the last ends the restart. While the
    // service stays stopped this is repeated on each poll, and StartTheService spaces the
    // attempts. The time limit below applies only to the running and unknown states.
    if (iServerState == SERVICE_STATE_STOPPED)
        StartTheService();
    else if (iServerState == SERVICE_STATE_RUNNING && m_bRestartStopSeen)
        m_restartState = RestartDone;
    else if ((iServerState == SERVICE_STATE_RUNNING || iServerState == SERVICE_STATE_UNKNOWN) &&
             m_environment.clock->Now() >= m_restartStopTime + m_environment.timings.restartStopLimitSeconds)
    {
        // The instance that was asked to stop still runs (or the service cannot be asked).
        PV_LOG_ERR << "The service " << kTrayServiceName << " did not stop for the daily restart";
        if (!m_bRestartStopSeen)
            ResetEvent(TRAY_AUTO_RESTART);
        m_restartState = RestartDone;
    }
}

void CAttendantConsoleServerTrayApp::HandleWaitingforNextRetryState()
{
    // The count is checked before the time, so the last busy answer ends the day at once instead
    // of after another interval. With a limit of 3 the service is asked four times: the first
    // question and three retries. A limit of 0 gives up after the first busy answer.
    if (m_retryCount >= m_config.m_nRestartRetryCount)
    {
        PV_TRACE("CAttendantConsoleServerTrayApp::HandleWaitingforNextRetryState");
        GiveUpForToday();
        return;
    }
    // A retry time whose window passed unnoticed is taken late rather than never.
    if (IsRestartRetryTime() || m_environment.clock->Now() >= m_nextRetryTime)
    {
        PV_TRACE("CAttendantConsoleServerTrayApp::HandleWaitingforNextRetryState");
        AskForActivity();
        // Counted when the question is sent, so a retry that gets no answer uses up one of the
        // allowed number too.
        ++m_retryCount;
        PV_LOG << "m_retryCount: " << m_retryCount;
    }
}

void CAttendantConsoleServerTrayApp::HandleRestartDoneState()
{
    // The window has to pass first. SetRestartTime accepts a time equal to now, so a restart
    // settled in the very second it was due could otherwise get the same time again and run twice.
    if (IsRestartTime())
        return;
    PV_TRACE("CAttendantConsoleServerTrayApp::HandleRestartDoneState");
    SetRestartTime();
    ResetRestartEvents();
    m_restartState = Checking;
}

// Starts the service only if it was seen up before, is stopped now and no daily restart is under
// way, because that restart stops and starts the service itself.
void CAttendantConsoleServerTrayApp::CheckForServerCrash(int serverState)
{
    if (!m_config.m_bRestartServerOnCrashEnabled || !m_bServerStartedAtStartUp ||
        serverState != SERVICE_STATE_STOPPED || m_restartState != Checking)
        return;
    // With no state file this reads 0, so such a stop counts as a crash and the checks go on. Only
    // a malformed file or closed events give -1 and hold the start back.
    int graciousExit = ReadEvent(TRAY_GRACIOUS_EXIT);
    if (graciousExit == 1)
        return; // stopped in order
    if (graciousExit < 0)
    {
        // Without the event an orderly stop cannot be told from a crash: the service is left alone.
        if (!m_bGraciousExitMissingLogged)
        {
            PV_TRACE("CAttendantConsoleServerTrayApp::CheckForServerCrash");
            PV_LOG_ERR << "The exit event cannot be read; a stopped service is not started again";
            m_bGraciousExitMissingLogged = true;
        }
        return;
    }
    // A stopped service whose program still runs (as a hidden application) is left alone.
    if (IsProcessRunning(kTrayServiceExeName))
        return;
    // Called on every poll while the service stays down; the spacing inside StartTheService keeps
    // that from becoming two attempts a second.
    StartTheService();
}

// The time is measured from the last start attempt, not from the moment the service reported
// running. After an attempt at tick 100000, a poll that finds it running at 160000 or later clears
// the delay; a service that crashes sooner keeps the longer one.
void CAttendantConsoleServerTrayApp::NoteServiceState(int serverState)
{
    // A service that kept running a while after the last start may be started at once again.
    if (serverState == SERVICE_STATE_RUNNING && m_bStartAttempted &&
        m_environment.clock->GetTickCount() - m_dwLastStartAttempt >= m_environment.timings.dwStableRunMs)
    {
        m_bStartAttempted = false;
        m_dwStartRetryMs = 0;
    }
}

// Shared by the crash check and the daily restart, so both obey one delay and neither can get
// round the spacing of the other. A call that comes too early returns without a word and relies on
// the next poll to call again.
void CAttendantConsoleServerTrayApp::StartTheService()
{
    DWORD now = m_environment.clock->GetTickCount();
    if (m_bStartAttempted && now - m_dwLastStartAttempt < m_dwStartRetryMs)
        return;
    PV_TRACE("CAttendantConsoleServerTrayApp::StartTheService");
    PV_LOG << "StartTheService: " << kTrayServiceName;
    if (!m_environment.serviceControl->StartServiceByName(kTrayServiceName))
        PV_LOG_ERR << "Starting the service " << kTrayServiceName << " failed";
    const CTrayTimings& timings = m_environment.timings;
    // The delays run 2000, 4000, 8000 and so on to 256000, and then stay at 300000. If each start
    // fails, the attempts come no sooner than 0, 2, 6 and 14 seconds after the first. Failed and
    // successful starts count alike, since a service that starts and crashes again needs the same
    // spacing.
    m_dwStartRetryMs = m_bStartAttempted ? std::min(timings.dwMaxStartRetryMs, m_dwStartRetryMs * 2)
                                         : timings.dwFirstStartRetryMs;
    m_bStartAttempted = true;
    m_dwLastStartAttempt = now;
    PV_LOG << "Next start of the service no sooner than in " << m_dwStartRetryMs << " ms";
}
