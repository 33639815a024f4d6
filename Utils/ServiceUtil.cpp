#include "ServiceUtil.h"

#include "Logger.h"
#include "ServiceControl.h"

int GetServiceState(const CString& serviceName)
{
    PV_TRACE("GetServiceState");
    DWORD state = 0;
    if (!CreateServiceControl()->Query(serviceName.str(), state))
        return -1;
    return static_cast<int>(state);
}

bool StartServiceByName(const CString& serviceName)
{
    PV_TRACE("StartServiceByName");
    return CreateServiceControl()->Start(serviceName.str());
}
