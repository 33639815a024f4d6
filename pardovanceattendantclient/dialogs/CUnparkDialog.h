// "Park Orbits": the calls parked in the PBX's park slots, refreshed every 100 ms; Unpark sends
// the chosen slot's call to the operator's own extension and closes the list.
#pragma once

#include "CDialog.h"

#include <QPixmap>

#include <ctime>
#include <functional>

class CDDListCtrl;
class ICallsHost;
class IConsoleModelHost;
class QPushButton;

class CUnparkDialog : public CDialog
{
public:
    // host: the model (the colour scheme, the site's directory); calls: the parked calls and the
    // unpark command (my calls).
    CUnparkDialog(IConsoleModelHost* host, ICallsHost* calls, CWnd* pParent = nullptr);

    // Before the dialog runs: the orbit of the call the operator has selected in my calls (0: none);
    // its row is chosen when the dialog opens.
    void SetSelectedSlot(int nSlot) { m_nSelectedSlot = nSlot; }

    // Brings the rows up to date with the host's park map.
    void Refresh();
    void OnBnClickedUnpark();
    CDDListCtrl* GetList() const { return m_pList; }

    // The clock of the durations (tests set their own).
    static void SetClock(std::function<std::time_t()> clock);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { OnBnClickedUnpark(); }
    void OnTimer(UINT_PTR nIDEvent) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int FindRowOfSlot(int nSlot) const;
    // The operator's choice follows her selection; rows that go and come back with the park map
    // (a drop of the PBX link empties it for a while) leave it as it was.
    void OnSelectionChanged();

    IConsoleModelHost* m_pHost;
    ICallsHost* m_pCalls;
    QPixmap m_background;
    CDDListCtrl* m_pList;
    QPushButton* m_pUnpark;
    int m_nSelectedSlot = 0;
    // The call the operator chose (its slot and party; 0: none), and whether Refresh is changing
    // the rows (not the operator).
    int m_nChosenSlot = 0;
    int m_nChosenParty = 0;
    bool m_bRefreshing = false;
};
