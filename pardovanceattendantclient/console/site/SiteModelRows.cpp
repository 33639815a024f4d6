// CSiteModel: what the rows show besides the load and the parties' status: the blinking of ringing
// and held parties, the online overlay of an extension whose console user is online, the lines'
// labels; and the views that follow the rows.
#include "SiteModel.h"

#include "ConsoleVocabulary.h"
#include "MainMenuRules.h"
#include "NumberingPlan.h"

// Changes what existing rows display: the blink images of ringing and held parties, the online
// overlay and the line labels, and attaches the observers of the row lists. Blink and overlay
// methods first look up the party's row and report when there is none, so a caller can tell that
// nothing was shown.
void CSiteModel::SetExtensionListObserver(int tabType, IRowListObserver* observer)
{
    ExtensionListOfTab(tabType).SetObserver(observer);
}

void CSiteModel::SetLinesListObserver(IRowListObserver* observer)
{
    m_linesList.SetObserver(observer);
}

// ---- Blinking.

bool CSiteModel::ShowExtensionRingingPhase(int tabType, int url, bool lit)
{
    int row = -1;
    if (!FindExtIndexFor(tabType, url, row))
        return false;
    const int key = (lit ? ICON_GROUP_RINGING : ICON_GROUP_INACTIVE) + url;
    // A key outside the loaded set falls back to image 0, for example for an extension added after
    // LoadRows built the set.
    ExtensionListOfTab(tabType).SetImage(row, m_extensionImageKeys.count(key) ? key : 0);
    return true;
}

bool CSiteModel::ToggleLineRingingPhase(int line)
{
    int row = -1;
    if (!FindLineIndexFor(line, row))
        return false;
    // The current image is the only blink state: any image other than A becomes A first, then B,
    // then A again.
    m_linesList.SetImage(row, m_linesList.GetImage(row) == LINE_IMAGE_RINGING_A ? LINE_IMAGE_RINGING_B
                                                                                : LINE_IMAGE_RINGING_A);
    return true;
}

// Hands the row back for EndLineHoldFlash, which uses the index without a new lookup; the rows
// must not shift in between.
bool CSiteModel::ShowLineHoldFlash(int line, int& row)
{
    if (!FindLineIndexFor(line, row))
        return false;
    m_linesList.SetImage(row, LINE_IMAGE_BUSY);
    return true;
}

void CSiteModel::EndLineHoldFlash(int row)
{
    m_linesList.SetImage(row, LINE_IMAGE_RINGING_B);
}

// ---- Online overlay.

CSiteModel::OnlineShown CSiteModel::ShowExtensionOnline(int tabType, int url, int onlineStatus)
{
    int row = -1;
    if (!FindExtIndexFor(tabType, url, row) || !GetExtensionListOfTab(tabType).HasRows())
        return OnlineShown::NoRow;
    CExtensionData record = GetExtensionData(tabType, row);
    // Refused, unlike NoRow, means the row exists but the initial load is unfinished or the record
    // is not a local extension.
    if (!m_bInitialLoadFinished || !IsValidExtension(record.m_url))
        return OnlineShown::Refused;
    record.m_online = onlineStatus == 1;
    SetExtensionRecord(record);
    ExtensionListOfTab(tabType).SetState(row, onlineStatus != 0 ? ROW_STATE_OVERLAY_ONLINE : 0,
                                         ROW_STATE_OVERLAY_MASK);
    return OnlineShown::Shown;
}

// ---- Line labels.

void CSiteModel::ShowLineLabels(bool asPhones)
{
    for (int row = 0; row < m_linesList.GetItemCount(); ++row)
    {
        const CLineData line = GetLineData(row);
        m_linesList.SetText(row, LineLabel(line.m_lineType, line.m_linePhoneNumber, line.GetDisplayNumber(),
                                           asPhones, false));
    }
}
