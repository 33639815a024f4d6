#include "ConsoleProbe.h"

#include "CallTargetRules.h"
#include "CDDListCtrl.h"
#include "CUnparkDialog.h"
#include "ConsoleModel.h"
#include "NumberingPlan.h"
#include "SiteDirectory.h"
#include "UserDataAccessManager.h"
#include "WindowMapProbe.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace
{
// At 100 samples a second: ten minutes of measuring.
constexpr size_t kMaxSamples = 60000;
constexpr int kSamplePeriodMs = 10;

// A text of a "calls" line: one field, whatever it holds.
std::string Field(const CString& text)
{
    std::string field = text.str();
    for (char& c : field)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return field;
}

// A tooltip as one field: its lines joined by "|".
std::string Tooltip(const CString& text)
{
    std::string field = text.str();
    field.erase(std::remove(field.begin(), field.end(), '\r'), field.end());
    std::replace(field.begin(), field.end(), '\n', '|');
    std::replace(field.begin(), field.end(), '\t', ' ');
    return field;
}

int64_t WallMs()
{
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Park Orbits as the operator has it open: the console's own window, never shown, brought up to
// date from the park map at each reading as the open window is every 100 ms.
class CShownOrbits : public CUnparkDialog
{
public:
    CShownOrbits(CConsoleModel& model) : CUnparkDialog(&model, &model.GetMyCalls()) { OnInitDialog(); }
};

int64_t Percentile(std::vector<int64_t> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}
} // namespace

std::unique_ptr<CConsoleProbe> CConsoleProbe::CreateFromEnvironment(CConsoleModel& model)
{
    const char* value = std::getenv("HALVENDRIX_CONSOLE_PROBE");
    if (!value || std::string(value) != "1")
        return nullptr;
    return std::make_unique<CConsoleProbe>(model);
}

CConsoleProbe::CConsoleProbe(CConsoleModel& model) : m_model(model)
{
    m_pChannel = std::make_unique<CProbeChannel>([this](const std::string& command) { OnCommand(command); });
    m_model.GetLink().SetUserJoinObserver([this] { WriteLine("login " + std::to_string(MonotonicNs())); });
    qApp->installEventFilter(this);
    m_sampler = std::thread([this] { SamplerLoop(); });
}

CConsoleProbe::~CConsoleProbe()
{
    m_model.GetLink().SetUserJoinObserver({});
    if (!m_bShown)
        qApp->removeEventFilter(this);
    // The channel's reader ends first: its commands reach the sampling state.
    m_pChannel.reset();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        m_bSampling = false;
    }
    m_wake.notify_all();
    m_sampler.join();
}

int64_t CConsoleProbe::MonotonicNs()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool CConsoleProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint || m_bShown || !m_model.IsInitialLoadFinished())
        return false;
    // The viewport of a list that holds rows of the loaded site: the load fills every list at once.
    auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
    if (!view || view->viewport() != watched || !view->model())
        return false;
    const int rows = view->model()->rowCount();
    if (rows == 0)
        return false;
    m_bShown = true;
    WriteLine("shown " + std::to_string(MonotonicNs()) + " rows=" + std::to_string(rows));
    // Nothing more to watch: every later event goes past without the filter.
    QTimer::singleShot(0, this, [this] { qApp->removeEventFilter(this); });
    return false;
}

void CConsoleProbe::WriteLine(const std::string& line)
{
    m_pChannel->WriteLine(line);
}

void CConsoleProbe::OnCommand(const std::string& command)
{
    if (command == "sample")
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_samples.clear();
            m_nSamplerCpuAtStart = SamplerCpuNs();
            m_bSampling = true;
        }
        m_wake.notify_all();
    }
    else if (command == "report")
    {
        m_bSampling = false;
        WriteLine(Report());
    }
    else if (command == "calls")
        QMetaObject::invokeMethod(this, [this] { WriteLine(DescribeCalls()); }, Qt::QueuedConnection);
}

std::string CConsoleProbe::DescribeCalls() const
{
    const CMyCalls& calls = m_model.GetMyCalls();
    const CMyCallsRows& rows = calls.GetMyCallsList();
    const int64_t now = WallMs();
    // Park Orbits: each row of the window, with the party the park map has in its slot.
    if (!m_pOrbits)
        m_pOrbits = std::make_unique<CShownOrbits>(m_model);
    m_pOrbits->Refresh();
    const std::map<int, ParkedCallInfo> parked = calls.GetParkedCalls();
    std::vector<std::string> orbits;
    const CDDListCtrl* list = m_pOrbits->GetList();
    for (int row = 0; row < list->GetItemCount(); ++row)
    {
        const int slot = CallTargetRules::LeadingNumber(list->GetItemText(row, 2));
        auto it = parked.find(slot);
        orbits.push_back("orbit\t" + std::to_string(slot) + "\t" + std::to_string(it == parked.end() ? 0 : it->second.nParty) +
                         "\t" + Field(list->GetItemText(row, 0)) + "\t" + Field(list->GetItemText(row, 1)) + "\t" +
                         Field(list->GetItemText(row, 3)));
    }
    std::string text = "calls " + std::to_string(now) + " loaded=" + (m_model.IsInitialLoadFinished() ? "1" : "0") +
                       " pbx=" + (m_model.IsServerConnected() ? "1" : "0") +
                       " reconnecting=" + (m_model.GetLink().IsReconnecting() ? "1" : "0") +
                       " rows=" + std::to_string(rows.GetItemCount()) + " orbits=" + std::to_string(orbits.size());
    // The call-log entries handed to the writer's thread and not yet in the file.
    const std::shared_ptr<UserDataAccessManager> callLog = m_model.GetUserData();
    text += " logwaiting=" + std::to_string(callLog ? callLog->pendingCallLogEntries() : 0);
    for (int row = 0; row < rows.GetItemCount(); ++row)
    {
        text += "\nrow\t" + std::to_string(rows.GetItemData(row));
        for (int column : {CMyCallsRows::ColumnType, CMyCallsRows::ColumnName, CMyCallsRows::ColumnNumber,
                           CMyCallsRows::ColumnStatus, CMyCallsRows::ColumnDuration})
            text += "\t" + Field(rows.GetItemText(row, column));
    }
    for (const std::string& orbit : orbits)
        text += "\n" + orbit;
    // Each extension's tile: the party its call is with, as the tooltip names it, and the tooltip.
    const CSiteModel& site = m_model.GetSiteModel();
    std::vector<int> extensions;
    for (const auto& [url, record] : site.GetExtensionMap())
        if (IsValidExtension(url))
            extensions.push_back(url);
    std::sort(extensions.begin(), extensions.end());
    for (int url : extensions)
    {
        // An extension told holding a call and talking in none names on its tile the party it holds.
        const CSiteModel::PartyCall* told = site.RecordsTold() ? site.PartyCallOf(url) : nullptr;
        const int partner = told && told->role == PartyCallHolding ? told->other : site.CallPartnerOf(url);
        text += "\ntile\t" + std::to_string(url) + "\t" + std::to_string(partner) + "\t" +
                Tooltip(site.ExtensionToolTipOf(url));
    }
    // Each line's tooltip, in the order of the lines' list.
    const CRowList& lines = site.GetLinesList();
    for (int row = 0; row < lines.GetItemCount(); ++row)
    {
        int line = 0;
        if (site.FindLineForIndex(row, line))
            text += "\nline\t" + std::to_string(line) + "\t" + Tooltip(site.ShowLineToolTips(row));
    }
    return text + "\nend";
}

std::string CConsoleProbe::Report()
{
    std::vector<int64_t> samples;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        samples.swap(m_samples);
    }
    int64_t max = samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
    const int64_t samplerCpu = SamplerCpuNs() - m_nSamplerCpuAtStart;
    return "lateness n=" + std::to_string(samples.size()) +
           " p50=" + std::to_string(Percentile(samples, 0.50) / 1000) +
           " p99=" + std::to_string(Percentile(samples, 0.99) / 1000) + " max=" + std::to_string(max / 1000) +
           " sampler_cpu=" + std::to_string(samplerCpu / 1000);
}

int64_t CConsoleProbe::SamplerCpuNs()
{
    clockid_t clock = 0;
    timespec used = {};
    if (pthread_getcpuclockid(m_sampler.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0;
    return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

void CConsoleProbe::SamplerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop)
    {
        if (!m_bSampling)
        {
            m_wake.wait(lock, [this] { return m_bStop || m_bSampling; });
            continue;
        }
        const int64_t stamp = MonotonicNs();
        QTimer::singleShot(0, this,
                           [this, stamp]
                           {
                               const int64_t late = MonotonicNs() - stamp;
                               std::lock_guard<std::mutex> sampleLock(m_mutex);
                               if (m_samples.size() < kMaxSamples)
                                   m_samples.push_back(late);
                           });
        m_wake.wait_for(lock, std::chrono::milliseconds(kSamplePeriodMs), [this] { return m_bStop.load(); });
    }
}
