// The extension and line model: records, list rows and the lookups between them.
#include "PardovanceAttendantClientCore.h"

#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"

#include <algorithm>

// Empties the model and answers simple questions about queues and current calls. Emptying covers
// the site data, call rows, phonebook, call times and flash queues together, so no queue keeps an
// id whose row is gone. The lookups scan linearly and change nothing.
void CPardovanceAttendantClientCore::EmptyModel()
{
    PV_TRACE("CPardovanceAttendantClientCore::EmptyModel");
    m_site.Clear();
    m_listCurrentCalls.DeleteAllItems();
    m_pView->ClearPhonebook();
    m_myCallTimes.clear();
    m_allExtRingingFlashQueue.clear();
    m_localExtRingingFlashQueue.clear();
    m_lineRingingFlashQueue.clear();
    m_lineHoldFlashQueue.clear();
    m_holdFlashRows.clear();
}

// The flag picks the queue: true searches the one for all extensions, false the one for local
// extensions.
bool CPardovanceAttendantClientCore::IsInExtensionRingingQueue(int url, bool combined) const
{
    const std::list<int>& queue = combined ? m_allExtRingingFlashQueue : m_localExtRingingFlashQueue;
    return std::find(queue.begin(), queue.end(), url) != queue.end();
}

bool CPardovanceAttendantClientCore::IsInLineRingingQueue(int line) const
{
    return std::find(m_lineRingingFlashQueue.begin(), m_lineRingingFlashQueue.end(), line) !=
           m_lineRingingFlashQueue.end();
}

bool CPardovanceAttendantClientCore::IsInLineHoldQueue(int line) const
{
    return std::find(m_lineHoldFlashQueue.begin(), m_lineHoldFlashQueue.end(), line) !=
           m_lineHoldFlashQueue.end();
}

CString CPardovanceAttendantClientCore::GetConnectionStatusStringForParty(int party) const
{
    CString text;
    // The scan does not stop at a match, so if a party has several rows the last one's status is
    // returned; with no match the text is empty.
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
        if (m_listCurrentCalls.GetItemData(row) == party)
            text = m_listCurrentCalls.GetItemText(row, CMyCallsRows::ColumnStatus);
    return text;
}

void CPardovanceAttendantClientCore::SetFocusOnMyCallsSelectLast(int row)
{
    m_listCurrentCalls.SetSelectedRow(row);
}
