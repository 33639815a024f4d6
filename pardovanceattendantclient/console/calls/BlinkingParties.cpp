/*
 * Keeps four queues of blinking parties and turns their images on each blink step. Callers add and
 * remove parties as statuses change, and BlinkStep walks the queues and asks the site to change
 * the rows. Held lines go further: the step collects the rows it flashed and starts a timer, and
 * HoldFlashRestore then puts the held images back. The queues hold party ids, while the pending
 * restore list holds row positions.
 */
#include "BlinkingParties.h"

#include "ConsoleVocabulary.h"
#include "Logger.h"

#include <algorithm>

namespace
{
// The queues change with the status messages, whose one log line says what changed.
bool AddToQueue(std::list<int>& queue, int id)
{
    // A party stands in a queue once at most, however often its status is reported; a second entry
    // would toggle a ringing line twice in one step, leaving its image as it was.
    if (std::find(queue.begin(), queue.end(), id) != queue.end())
        return false;
    queue.push_back(id);
    return true;
}

bool RemoveFromQueue(std::list<int>& queue, int id)
{
    if (std::find(queue.begin(), queue.end(), id) == queue.end())
        return false;
    queue.remove(id);
    return true;
}
} // namespace

CBlinkingParties::CBlinkingParties(CSiteModel& site, IMainWindowView* view, const CConsoleTimings& timings)
    : m_site(site), m_pView(view), m_holdFlashRestoreMs(timings.holdFlashRestoreMs)
{
}

// Rows waiting for their restore tick are kept, so a line that is queued as held again before the
// tick still gets its held image back.
void CBlinkingParties::Clear()
{
    m_allExtRingingFlashQueue.clear();
    m_localExtRingingFlashQueue.clear();
    m_lineRingingFlashQueue.clear();
    m_lineHoldFlashQueue.clear();
}

void CBlinkingParties::ClearAll()
{
    Clear();
    m_holdFlashRows.clear();
}

bool CBlinkingParties::HasBlinking() const
{
    return !m_allExtRingingFlashQueue.empty() || !m_localExtRingingFlashQueue.empty() ||
           !m_lineRingingFlashQueue.empty() || !m_lineHoldFlashQueue.empty();
}

bool CBlinkingParties::IsInExtensionRingingQueue(int url, bool combined) const
{
    const std::list<int>& queue = combined ? m_allExtRingingFlashQueue : m_localExtRingingFlashQueue;
    return std::find(queue.begin(), queue.end(), url) != queue.end();
}

bool CBlinkingParties::IsInLineRingingQueue(int line) const
{
    return std::find(m_lineRingingFlashQueue.begin(), m_lineRingingFlashQueue.end(), line) !=
           m_lineRingingFlashQueue.end();
}

bool CBlinkingParties::IsInLineHoldQueue(int line) const
{
    return std::find(m_lineHoldFlashQueue.begin(), m_lineHoldFlashQueue.end(), line) !=
           m_lineHoldFlashQueue.end();
}

bool CBlinkingParties::AddToExtensionRingingQueue(int url, bool combined)
{
    return AddToQueue(combined ? m_allExtRingingFlashQueue : m_localExtRingingFlashQueue, url);
}

bool CBlinkingParties::RemoveFromExtensionRingingQueue(int url, bool combined)
{
    return RemoveFromQueue(combined ? m_allExtRingingFlashQueue : m_localExtRingingFlashQueue, url);
}

bool CBlinkingParties::AddToLineRingingQueue(int line)
{
    return AddToQueue(m_lineRingingFlashQueue, line);
}

bool CBlinkingParties::RemoveFromLineRingingQueue(int line)
{
    return RemoveFromQueue(m_lineRingingFlashQueue, line);
}

bool CBlinkingParties::AddToLineHoldQueue(int line)
{
    return AddToQueue(m_lineHoldFlashQueue, line);
}

bool CBlinkingParties::RemoveFromLineHoldQueue(int line)
{
    return RemoveFromQueue(m_lineHoldFlashQueue, line);
}

void CBlinkingParties::BlinkStep()
{
    auto blinkExtensions = [this](const std::list<int>& queue, int tabType)
    {
        for (int url : queue)
            if (!m_site.ShowExtensionRingingPhase(tabType, url, m_blinkPhase != 0))
                PV_LOG << " could not find item in ext list for url " << url;
    };
    // The phase flips only after both lists are done, so an extension that rings in the combined
    // and the local list shows the same image in both.
    if (m_site.GetExtensionListOfTab(0).HasRows())
        blinkExtensions(m_allExtRingingFlashQueue, 0);
    blinkExtensions(m_localExtRingingFlashQueue, 1);
    m_blinkPhase = m_blinkPhase == 0 ? 1 : 0;

    for (int line : m_lineRingingFlashQueue)
    {
        if (m_site.GetLineType(line) == -1)
        {
            PV_LOG << "Incorrect line number received: " << line;
            continue;
        }
        // Ringing lines have no shared phase: each turns from the image it shows now.
        m_site.ToggleLineRingingPhase(line);
    }

    // Held lines flash on one step in three: the counter runs 0, 1, 2, 0, so steps 1, 4 and 7
    // flash them.
    if (m_holdFlashCounter == 0)
    {
        for (int line : m_lineHoldFlashQueue)
        {
            if (m_site.GetLineType(line) == -1)
            {
                PV_LOG << "Incorrect line number received: " << line;
                continue;
            }
            int row = -1;
            if (m_site.ShowLineHoldFlash(line, row))
                m_holdFlashRows.push_back(row);
        }
        // A held line shows the flash image briefly, then its held image again (on the window's
        // thread, once the restore tick comes).
        if (!m_holdFlashRows.empty())
            m_pView->SetTimer(TIMER_HOLD_FLASH_RESTORE, m_holdFlashRestoreMs);
    }
    m_holdFlashCounter = (m_holdFlashCounter + 1) % 3;
}

void CBlinkingParties::HoldFlashRestore()
{
    std::vector<int> rows;
    // The swap empties the member first, so each flashed row is handled by one tick only.
    rows.swap(m_holdFlashRows);
    for (int row : rows)
    {
        // The row is turned back into its line because things may have changed since the flash: a
        // line no longer in the hold queue keeps the image it has now.
        const int line = m_site.GetLinesList().GetParty(row);
        if (line != 0 && IsInLineHoldQueue(line))
            m_site.EndLineHoldFlash(row);
    }
}

