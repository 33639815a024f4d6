// The tray monitor's icon window: the commands of the icon's menu.
#pragma once

#include "CSystemTray.h"

#include <functional>

class CAttendantConsoleServerTrayApp;

class CACServerSysTray : public CSystemTray
{
public:
    explicit CACServerSysTray(CAttendantConsoleServerTrayApp& app);

    void OnCommand(UINT nID) override;

    // Runs the about box and the log-mailing dialog modally; tests put something else in place.
    using ModalRunner = std::function<void(UINT nID)>;
    void SetModalRunner(ModalRunner runner) { m_modalRunner = std::move(runner); }

protected:
    std::vector<CTrayMenuItem> GetMenuItems() override;

private:
    void OnAppAbout();
    void OnConfiguration();
    void OnServiceAction();
    void OnConnectivityAction();
    void OnAppExit();
    void OnOpenConsole();
    void OnEmailLogs();

    CAttendantConsoleServerTrayApp& m_app;
    ModalRunner m_modalRunner;
};
