// The blinking of ringing and held parties in the site's lists: the extensions ringing (in the
// combined list and the local one), the lines ringing and the lines held. Each blink step turns the
// images of the parties in the queues; a held line shows the flash image for a moment and then its
// held image again.
//
// Used on the window's thread only. It changes the images of the site's rows and asks the window
// for the restore tick of the held lines.
#pragma once

#include "ConsoleTimings.h"
#include "MainWindowView.h"
#include "SiteModel.h"

#include <list>
#include <vector>

class CBlinkingParties
{
public:
    CBlinkingParties(CSiteModel& site, IMainWindowView* view, const CConsoleTimings& timings);

    // Forgets the blinking parties (a new load fills them again).
    void Clear();
    // Forgets them, and the held lines waiting for their restore tick too.
    void ClearAll();
    bool HasBlinking() const;

    bool IsInExtensionRingingQueue(int url, bool combined) const;
    bool IsInLineRingingQueue(int line) const;
    bool IsInLineHoldQueue(int line) const;
    // Each returns whether the queue changed.
    bool AddToExtensionRingingQueue(int url, bool combined);
    bool RemoveFromExtensionRingingQueue(int url, bool combined);
    bool AddToLineRingingQueue(int line);
    bool RemoveFromLineRingingQueue(int line);
    bool AddToLineHoldQueue(int line);
    bool RemoveFromLineHoldQueue(int line);

    // The blink timer's tick, and the restore tick of the held lines.
    void BlinkStep();
    void HoldFlashRestore();

private:
    CSiteModel& m_site;
    IMainWindowView* m_pView;
    UINT m_holdFlashRestoreMs;

    std::list<int> m_allExtRingingFlashQueue;
    std::list<int> m_localExtRingingFlashQueue;
    std::list<int> m_lineRingingFlashQueue;
    std::list<int> m_lineHoldFlashQueue;
    int m_blinkPhase = 0;
    int m_holdFlashCounter = 0;
    std::vector<int> m_holdFlashRows; // held lines shown with the flash image until the restore tick
};
