/*
 * Queues problem texts for the user and wakes whoever shows them. Report puts the first text of a
 * kind into s_untold and calls the teller, which can fetch it with one of the TakeUntold methods;
 * later texts of that kind reach only the log. One mutex guards all the static state.
 */
#include "LocalFileProblems.h"

#include "Logger.h"

std::mutex CLocalFileProblems::s_mutex;
bool CLocalFileProblems::s_told[CLocalFileProblems::KindCount] = {};
std::vector<CLocalFileProblems::SNotice> CLocalFileProblems::s_untold;
std::vector<std::string> CLocalFileProblems::s_reported;
std::function<void()> CLocalFileProblems::s_teller;

void CLocalFileProblems::Report(EKind kind, const std::string& text)
{
    PV_TRACE("CLocalFileProblems::Report");
    PV_LOG_ERR << text;
    std::function<void()> teller;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // The range check comes first because kind is the index into s_told; KindCount itself is
        // refused.
        if (kind < 0 || kind >= KindCount || s_told[kind])
            return;
        s_told[kind] = true;
        s_untold.push_back({kind, text});
        s_reported.push_back(text);
        teller = s_teller;
    }
    // The teller is called through a copy and after the lock is released: it may call TakeUntold,
    // which takes the same non-recursive mutex.
    if (teller)
        teller();
}

void CLocalFileProblems::SetTeller(std::function<void()> teller)
{
    bool waiting;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_teller = std::move(teller);
        // Problems queued before a teller existed would otherwise wait until one of another kind
        // is reported.
        waiting = s_teller && !s_untold.empty();
        teller = s_teller;
    }
    if (waiting)
        teller();
}

std::vector<std::string> CLocalFileProblems::TakeUntold()
{
    std::vector<std::string> texts;
    for (SNotice& notice : TakeUntoldNotices())
        texts.push_back(std::move(notice.text));
    return texts;
}

std::vector<CLocalFileProblems::SNotice> CLocalFileProblems::TakeUntoldNotices()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    std::vector<SNotice> untold;
    // Swapping empties the queue under the same lock, so no notice is handed out twice.
    untold.swap(s_untold);
    return untold;
}

bool CLocalFileProblems::IsQuiet(EKind kind)
{
    return kind != SettingsUnreadable && kind != SettingsNotSaved;
}

std::string CLocalFileProblems::RefusedFileText(const std::string& path, const std::string& consequence)
{
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return "Your call log cannot be written: its file \"" + name +
           "\" has been replaced by a link or by something that is not a plain file, which the console does "
           "not use. " +
           consequence + " Please tell your administrator.";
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
