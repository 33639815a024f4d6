/*
 * Runs a console model in tests with a fake view and fake links that answer from scripts and write
 * down what the model does. The fixture owns the view and the link log, so their records survive
 * reconnections and model restarts. A test normally calls LogIn, which queues one dialog answer
 * and starts the model, then LoadSite, which needs the link that log-in opened. After that Feed
 * puts messages in, Pump runs what the model posted, and Sent shows what went out.
 */
#include "ConsoleTestSupport.h"

#include "ClientSettings.h"
#include "Logger.h"
#include "ServerOptions.h"
#include "UserDataAccessManager.h"

namespace
{
// The record is shared with the view, so a test can still read it after the logic has destroyed
// the prompt. The script stays in the view, and successive prompts continue through the same
// queue.
class CFakeLoginPrompt : public ILoginPrompt
{
public:
    CFakeLoginPrompt(CFakeView& view, std::shared_ptr<LoginPromptRecord> record)
        : m_view(view), m_record(std::move(record))
    {
    }
    void SetValues(const CLoginValues& values) override
    {
        m_values = values;
        // Once the dialog has been shown, later calls change m_values only, so filled keeps the
        // last values set before the first showing.
        if (m_record->shown == 0)
            m_record->filled = values;
    }
    CLoginValues GetValues() const override { return m_values; }
    void SetAuthErrorMode() override { m_record->errorMode = true; }
    void IgnoreSignInAutomaticallyForOneTurn() override { ++m_record->ignoreOnce; }
    void RemoveWarning() override { ++m_record->removeWarning; }
    INT_PTR DoModal() override
    {
        // Counted before the script is looked at, so an unscripted showing is recorded too and
        // ends as a cancel instead of blocking the test.
        ++m_record->shown;
        if (m_view.m_loginScript.empty())
            return IDCANCEL;
        LoginAnswer answer = m_view.m_loginScript.front();
        m_view.m_loginScript.pop_front();
        // On any other result the script's values are dropped, and GetValues still returns what
        // SetValues put in.
        if (answer.result == IDOK)
            m_values = answer.values;
        return answer.result;
    }

private:
    CFakeView& m_view;
    std::shared_ptr<LoginPromptRecord> m_record;
    CLoginValues m_values;
};
} // namespace

std::unique_ptr<ILoginPrompt> CFakeView::CreateLoginPrompt(const CString& extension, const CString& serverIP,
                                                           int port, bool focusPassword)
{
    auto record = std::make_shared<LoginPromptRecord>();
    record->extension = extension;
    record->serverIP = serverIP;
    record->serverPort = port;
    record->focusPassword = focusPassword;
    m_prompts.push_back(record);
    return std::make_unique<CFakeLoginPrompt>(*this, record);
}

ConsoleFixture::ConsoleFixture()
{
    m_root = std::make_unique<TestRoot>();
    MakeModel();
}

void ConsoleFixture::MakeModel()
{
    // Every link the model creates gets the same log, while the clock reads m_now at each call, so
    // a test moves time by assigning it.
    m_model = std::make_unique<CConsoleModel>(
        &m_view, m_timings,
        [this](IComlinkOwner* owner) { return std::make_unique<CFakeLink>(owner, &m_links); });
    m_model->GetMyCalls().SetCallsView(&m_view);
    m_model->SetClock([this] { return m_now; });
}

void ConsoleFixture::RestartModel(const std::function<void()>& whileStopped)
{
    // The old model must be gone before whileStopped runs, or its saving of the settings could
    // overwrite what the callback changed.
    m_model.reset();
    if (whileStopped)
        whileStopped();
    MakeModel();
}

ConsoleFixture::~ConsoleFixture()
{
    // m_links is declared after m_model and would be destroyed first, yet a link's destructor
    // still counts itself there. The model therefore goes explicitly, before the log and the
    // runtime root.
    m_model.reset();
    Logger::Instance().Flush();
    m_root.reset();
}

void ConsoleFixture::LogIn(const char* extension)
{
    LoginAnswer answer;
    answer.values.userName = extension;
    answer.values.password = "secret";
    answer.values.serverIP = "127.0.0.1";
    answer.values.serverPort = 6062;
    answer.values.rememberMe = true;
    // Goes behind answers already in the script, so a test can queue a cancel or a wrong password
    // first.
    m_view.m_loginScript.push_back(answer);
    m_model->OnInitDialog();
    Pump();
}

std::vector<SiteEntry> ConsoleFixture::DefaultExtensions()
{
    return {
        {11001, "201", "Reception", ExtensionOnHook}, {11002, "202", "Sales", ExtensionOnHook},
        {11003, "203", "Support", ExtensionOnHook},   {11004, "204", "Warehouse", ExtensionOnHook},
        {11005, "205", "Nobody", ExtensionUnknown},
    };
}

void ConsoleFixture::LoadSite(const std::vector<SiteEntry>& extensions)
{
    using namespace ConsoleProtocol;
    SInitialExtensionLoad locals;
    for (const SiteEntry& entry : extensions)
        locals.entries.push_back(
            {entry.url, m_model->GetLink().GetLoginExtension(), CString(entry.name), entry.status, CString(entry.dial)});
    Feed(MessageOf(locals));
    SInitialLineLoad lines;
    lines.entries = {{11, "5550100", LineOnHook, 0, 0},
                     {12, "", LineOnHook, 0, 0},
                     {51, "", LineOnHook, 0, 1},
                     {901, "", LineOnHook, 0, 2}};
    Feed(MessageOf(lines));
    SInitialRemoteExtensionLoad remotes;
    remotes.entries = {{301, "Branch", "21001"}};
    Feed(MessageOf(remotes));
    SInitialRingGroupLoad ringGroups;
    ringGroups.entries = {{401, "All Sales", "30000"}};
    Feed(MessageOf(ringGroups));
    SInitialHuntGroupLoad huntGroups;
    huntGroups.entries = {{81, "Hunt 81", "81"}};
    Feed(MessageOf(huntGroups));
    Feed(MessageOf(SInitialLoadFinished()));
    Pump();
}

void ConsoleFixture::Feed(const CQWDMessage& message)
{
    ASSERT_NE(Link(), nullptr) << "no link to feed";
    // The link gets a copy, so the caller's message stays unchanged and can be fed again.
    CQWDMessage copy(message);
    Link()->OnMessage(copy);
}

// Covers all links since the last ClearSent, in sending order. A send refused through sendOk is
// included, one refused through sendFailures is not.
std::vector<CQWDMessage> ConsoleFixture::Sent(long id) const
{
    std::vector<CQWDMessage> found;
    for (const CQWDMessage& message : m_links.sent)
        if (message.GetId() == id)
            found.push_back(message);
    return found;
}

std::vector<CQWDMessage> ConsoleFixture::SentAll() const
{
    return m_links.sent;
}

void ConsoleFixture::ClearSent()
{
    m_links.sent.clear();
}

void ConsoleFixture::Pump()
{
    // Handling a message may post another, so passes repeat until one handles nothing. A handler
    // that always posts again would keep this from returning.
    while (PumpMessages(0) > 0)
    {
    }
}

CQWDMessage CallSideOf(int status, int party, int other, int callType, const CString& callId)
{
    return MessageOf(ConsoleProtocol::SCallInfoSystem{
        .status = status, .party = party, .otherParty = other, .callType = callType, .partyAgain = party, .callId = callId});
}

CString CallsCell(CConsoleModel& model, int row, int column)
{
    return model.GetMyCalls().GetMyCallsList().GetItemText(row, column);
}

void SetTableStatus(CSiteModel& site, int url, int status)
{
    ConsoleProtocol::SExtensionStatusChanged changed;
    changed.entries.push_back({url, status});
    site.UpdateDirectoryStatus(changed);
}

int CallsRowOf(CConsoleModel& model, int party)
{
    return model.GetMyCalls().GetMyCallsList().FindItemByData(party);
}
