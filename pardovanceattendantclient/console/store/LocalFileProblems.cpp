#include "LocalFileProblems.h"

#include "Logger.h"

std::mutex CLocalFileProblems::s_mutex;
bool CLocalFileProblems::s_told[CLocalFileProblems::KindCount] = {};
std::vector<std::string> CLocalFileProblems::s_untold;
std::vector<std::string> CLocalFileProblems::s_reported;
std::function<void()> CLocalFileProblems::s_teller;

void CLocalFileProblems::Report(EKind kind, const std::string& text)
{
    PV_TRACE("CLocalFileProblems::Report");
    PV_LOG_ERR << text;
    std::function<void()> teller;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (kind < 0 || kind >= KindCount || s_told[kind])
            return;
        s_told[kind] = true;
        s_untold.push_back(text);
        s_reported.push_back(text);
        teller = s_teller;
    }
    if (teller)
        teller();
}

void CLocalFileProblems::SetTeller(std::function<void()> teller)
{
    bool waiting;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_teller = std::move(teller);
        waiting = s_teller && !s_untold.empty();
        teller = s_teller;
    }
    if (waiting)
        teller();
}

std::vector<std::string> CLocalFileProblems::TakeUntold()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    std::vector<std::string> untold;
    untold.swap(s_untold);
    return untold;
}

std::vector<std::string> CLocalFileProblems::Reported()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_reported;
}

void CLocalFileProblems::ResetForTesting()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    for (bool& told : s_told)
        told = false;
    s_untold.clear();
    s_reported.clear();
    s_teller = nullptr;
}
