// The console's display colour option, and the pictures of the shared windows it chooses: 1, 2
// and 3 the alternative schemes, any other value the default one.
#pragma once

#include "QwdResource.h"

enum EPVCDisplayOption
{
    PVCDisplayDefault = 0,
    PVCDisplayOption1 = 1,
    PVCDisplayOption2 = 2,
    PVCDisplayOption3 = 3,
};

// The window background: 1016, 1017, 1018, else 899.
inline int BackgroundBitmapForDisplayOption(int nOption)
{
    switch (nOption)
    {
    case 1:
        return IDB_BACKGROUND_1;
    case 2:
        return IDB_BACKGROUND_2;
    case 3:
        return IDB_BACKGROUND_3;
    default:
        return IDB_BACKGROUND;
    }
}

// The pop-up skin: 5011, 5012, 5013, else 5010.
inline int NotifierSkinForDisplayOption(int nOption)
{
    switch (nOption)
    {
    case 1:
        return IDB_NOTIFIER_SKIN_1;
    case 2:
        return IDB_NOTIFIER_SKIN_2;
    case 3:
        return IDB_NOTIFIER_SKIN_3;
    default:
        return IDB_NOTIFIER_SKIN;
    }
}
