// The simulated PBX of the small office with the check's model of its calls, for the tests of the
// check's parts: each thing that happens at the site is recorded a second after the one before.
#pragma once

#include "CSimPbx.h"
#include "CallRecordModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct CSimulatedSite
{
    CSimulatedSite() : pbx(CSimSite::Default()), model(CSimSite::Default())
    {
        pbx.HandleATCommand("AT|!tx27\r");
        pbx.SetCallerIdFormat(SIM_CID_MDMF);
        pbx.CallRecords().SetClock([this] { return now; });
    }
    CSimulatedSite(const CSimulatedSite&) = delete;
    CSimulatedSite& operator=(const CSimulatedSite&) = delete;
    // One thing happens at the site, a second after the one before.
    void Do(bool ok)
    {
        EXPECT_TRUE(ok) << error;
        events.clear();
        model.Update(pbx.CallRecords().Records());
        now += 1000;
    }

    int64_t now = 1700000000000;
    CSimPbx pbx;
    CCallRecordModel model;
    std::vector<std::string> events;
    std::string error;
};
