// The "User Permissions" page: one row per local extension of the PBX, checked when the extension
// may log in as a console user, with the kind "Standard User" or "Admin User". Every change goes
// into the working copy of the options at once.
#pragma once

#include "CPropertyPage.h"
#include "ServerOptionsPagesHost.h"

class CListCtrl;
class CServerOptions;
class QPushButton;

enum EConsoleUserKind
{
    ConsoleUserNone = 0,
    ConsoleUserStandard = 1,
    ConsoleUserAdmin = 2
};

class CServerOptionsExtensions : public CPropertyPage, public IServerOptionsPage
{
public:
    explicit CServerOptionsExtensions(IServerOptionsPagesHost* host);
    ~CServerOptionsExtensions() override;

    void PopulateList();
    void OnBnClickedCheckAll();
    void OnBnClickedUncheckAll();
    void OnBnClickedProperties();
    void OnBnClickedRefresh() { PopulateList(); }
    void OnDestroy() override;
    CListCtrl* GetList() const { return m_pList; }

    // IServerOptionsPage: Refresh follows the link; new options fill the list again.
    void OnConnectionTransitionEnded() override { UpdateRefresh(); }
    void OnConnectionFailed() override;
    void OnServerConnectionEvent(int /*code*/) override { OnConnectionFailed(); }
    void OnRefreshOptionValues() override { PopulateList(); }

    static CString GetUserKindText(int nKind);
    // The user name of a row: its text before the first blank.
    static CString RowUserName(const CString& rowText);

protected:
    BOOL OnInitDialog() override;
    void showEvent(QShowEvent* event) override;

private:
    void AddUserRow(const CString& text, int nKind, const CString& password);
    void SetRowUser(int nRow, const CString& userName, const CString& password, int nKind);
    void OnItemChangedUserList();
    void OnUserCheckChanged();
    void UpdateRowLook(int nRow);
    void UpdateRefresh();

    // The options the pages edit (null without a host).
    CServerOptions* Options() const;

    IServerOptionsPagesHost* m_pHost;
    bool m_bListReady = false;
    CListCtrl* m_pList;
    QPushButton* m_pRefresh;
    QPushButton* m_pProperties;
};
