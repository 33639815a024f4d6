// The crash filter and the system description of the shared utilities, as the service uses them.
#pragma once

#include "ServiceParts.h"

class CSystemSupport : public ISystemSupport
{
public:
    void InstallCrashFilter(bool quiet) override;
    void DescribeSystem(CString& version, CString& servicePack) override;
};
