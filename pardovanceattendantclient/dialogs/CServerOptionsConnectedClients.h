// The "Connected Consoles" page: the consoles logged in to the Communications Manager, with their
// kind, sorted by user name.
#pragma once

#include "CPropertyPage.h"

class CSortListControl;
class CServerOptions;
class IServerOptionsPagesHost;

class CServerOptionsConnectedClients : public CPropertyPage
{
public:
    explicit CServerOptionsConnectedClients(IServerOptionsPagesHost* host);

    void FillList();
    void OnDestroy() override;
    CSortListControl* GetList() const { return m_pList; }

protected:
    BOOL OnInitDialog() override;
    void showEvent(QShowEvent* event) override;

private:
    LRESULT OnConnectedUsersChanged(WPARAM, LPARAM);

    // The options the pages edit (null without a host).
    CServerOptions* Options() const;

    IServerOptionsPagesHost* m_pHost;
    CSortListControl* m_pList;
};
