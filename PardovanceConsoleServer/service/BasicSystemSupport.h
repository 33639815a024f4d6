// The least crash filter and system description: no filter, and the kernel's name, release and
// version as the system description.
#pragma once

#include "ServiceParts.h"

class CBasicSystemSupport : public ISystemSupport
{
public:
    void InstallCrashFilter(bool) override {}
    void DescribeSystem(CString& version, CString& servicePack) override;
};
