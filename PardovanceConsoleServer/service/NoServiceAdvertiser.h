// The least DNS-SD advertisement: registering fails at once, so the service runs its own loop.
#pragma once

#include "ServiceParts.h"

class CNoServiceAdvertiser : public IServiceAdvertiser
{
public:
    bool Register(int) override { return false; }
    void Stop() override {}
    CString GetDetailsMessage() override { return "this build does not advertise the service"; }
};
