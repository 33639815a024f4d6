// "Call Logs": the calls the console recorded, filtered by date range, type and status, with
// export to a comma-separated file, printing, and dialling or keeping a logged caller. Created
// once as a modeless window; closing (the close box, Enter or Escape) only hides it.
// A change of the call log refills it (FillList), UpdateLook follows the colour scheme.
#pragma once

#include "CDialog.h"
#include "CallLogFormat.h"

#include <QPixmap>

#include <functional>

class FlatHeaderListCtrl;
class ICallsHost;
class IConsoleModelHost;
class QComboBox;
class QDateEdit;
class QMenu;
class QToolButton;

class CCallLogsDialog : public CDialog
{
public:
    // host: the model (the look, click-to-dial settings); calls: where a dial goes (my calls).
    CCallLogsDialog(IConsoleModelHost* host, ICallsHost* calls, CWnd* pParent = nullptr);

    void FillList();
    // Takes the background and the Print and Save pictures of the current colour scheme.
    void UpdateLook();
    // Shows the window on top of the others.
    void ShowWindow();
    // Writes every row, header first (nothing at all for an empty list); false when the file
    // cannot be written.
    bool SaveToFile(const std::string& path);
    void OnBnClickedSave();
    void OnBnClickedPrint();
    void OnCallLogsDial();
    void OnCallLogsEditAndDial();
    void OnCallLogsAddToPhoneBook();
    // The five status filters in the order Connected, Missed, Vmail, Queued, Intercom.
    void SetStatusFilter(int nIndex, bool bOn);
    void SetDateRange(const QDate& from, const QDate& to);
    void SetTypeSelection(int nIndex);

    FlatHeaderListCtrl* GetList() const { return m_pList; }
    // The file Print hands to the printer: per user, readable by the user only.
    static std::string PrintFilePath();
    // Where printing goes (the desktop's print command by default; tests record it).
    static void SetPrintHandler(std::function<int(const std::string& path)> handler);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { hide(); }
    void OnCancel() override { hide(); }
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void LoadButtonBitmaps();
    std::vector<CallLogFormat::Row> CurrentRows() const;
    bool SelectedCall(CString& status, CString& name, CString& number) const;
    // Dials the selected call (after the operator edited its number, when editFirst).
    void DialSelectedCall(bool editFirst);

    IConsoleModelHost* m_pHost;
    ICallsHost* m_pCalls;
    QPixmap m_background;
    bool m_filters[5] = {true, true, true, true, true};
    QDateEdit* m_pFrom;
    QDateEdit* m_pTo;
    QComboBox* m_pType;
    QToolButton* m_pFilterButtons[5];
    FlatHeaderListCtrl* m_pList;
    QToolButton* m_pPrint;
    QToolButton* m_pSave;
    QMenu* m_pMenu;
    bool m_bFilling = false;
};
