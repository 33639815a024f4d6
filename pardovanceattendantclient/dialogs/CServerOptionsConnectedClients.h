// The "Connected Consoles" page: the consoles logged in to the Communications Manager, with their
// kind, sorted by user name.
#pragma once

#include "CPropertyPage.h"
#include "ServerOptionsPagesHost.h"

class CSortListControl;
class CServerOptions;

class CServerOptionsConnectedClients : public CPropertyPage, public IServerOptionsPage
{
public:
    explicit CServerOptionsConnectedClients(IServerOptionsPagesHost* host);
    ~CServerOptionsConnectedClients() override;

    void FillList();
    void OnDestroy() override;
    CSortListControl* GetList() const { return m_pList; }
    // IServerOptionsPage.
    void OnConnectedUsersChanged() override { FillList(); }

protected:
    BOOL OnInitDialog() override;
    void showEvent(QShowEvent* event) override;

private:
    // The options the pages edit (null without a host).
    CServerOptions* Options() const;

    IServerOptionsPagesHost* m_pHost;
    CSortListControl* m_pList;
};
