// The progress window of a console update download: one step per packet received, the packet
// number and count, a note for an optional update, and Cancel Update. Enter and Escape do nothing.
#pragma once

#include "CDialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The kind of console update.
enum UpdateMode
{
    UpdateModeNone = 0,
    UpdateModeMandatory = 1,
    UpdateModeOptional = 2,
};

class CClientUpdate : public CDialog
{
public:
    explicit CClientUpdate(CWnd* pParent = nullptr);
    ~CClientUpdate() override;

    void SetNoOfPackets(int nNoOfPackets) { m_nNoOfPackets = nNoOfPackets; }
    void SetUpdateMode(UpdateMode mode) { m_updateMode = mode; }

    // WM_APP_NEW_PACKET_RECEIVED, wParam the index of the packet received (from 0).
    LRESULT OnNewPacketReceived(WPARAM wParam, LPARAM lParam);

    QProgressBar* GetProgressBar() const { return m_pProgress; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnBnClickedButtonCancelUpdate();

private:
    int m_nNoOfPackets = 0;
    UpdateMode m_updateMode = UpdateModeNone;
    QProgressBar* m_pProgress;
    QLabel* m_pOptional;
    QLabel* m_pPacket;
    QLabel* m_pPacketCount;
    QPushButton* m_pCancel;
};
