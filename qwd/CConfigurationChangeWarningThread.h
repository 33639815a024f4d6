// Shows the configuration-change notice until WM_QUIT.
#pragma once

#include "CConfigurationChangeWarning.h"
#include "CWinThread.h"

#include <memory>

class CConfigurationChangeWarningThread : public CWinThread
{
    DECLARE_DYNCREATE(CConfigurationChangeWarningThread)

public:
    CConfigurationChangeWarningThread();
    ~CConfigurationChangeWarningThread() override;

    BOOL InitInstance() override;

private:
    // Null until InitInstance makes the notice; held as a member so that it outlives InitInstance
    // and goes with this object.
    std::unique_ptr<CConfigurationChangeWarning> m_pWarning;
};
