/*
 * Translates what the main window knows (a control, the color option, an icon width, a status
 * group, a line image) into bitmap and icon resource ids. Button look-ups first pick a base id for
 * the color scheme and then spread it into four faces with one of a few fixed offset patterns;
 * state look-ups pick by icon width instead. Nothing is loaded or remembered here.
 * AllMainWindowBitmaps runs the same look-ups over their known inputs, so a new button, label,
 * scheme or width must be added to its loops as well.
 */
#include "SchemeResources.h"

#include "MainWindowControls.h"

#include <algorithm>

namespace
{
// Faces laid out from a base id: normal b, pressed b+3, focused b+2, disabled b+1.
CButtonImages Reversed(int base)
{
    // The initializer order is normal, pressed, focused, disabled, so base 921 gives 921, 924,
    // 923, 922.
    return CButtonImages{base, base + 3, base + 2, base + 1};
}
// Faces laid out as normal b, pressed b+1, focused b+2, disabled b+3.
CButtonImages InOrder(int base)
{
    return CButtonImages{base, base + 1, base + 2, base + 3};
}
// The lines panel's buttons: one picture, another when focused.
CButtonImages Lines(int base)
{
    return CButtonImages{base, base, base + 1, base};
}

// The id of the scheme's column: blue (and any other value), gray, green, silver.
int Pick(int colorOption, int blue, int gray, int green, int silver)
{
    // Going through SchemeOfColorOption keeps the treatment of out-of-range options in one place.
    switch (SchemeOfColorOption(colorOption))
    {
    case 1:
        return gray;
    case 2:
        return green;
    case 3:
        return silver;
    default:
        return blue;
    }
}

int Pick3(int iconWidth, int w50, int w56, int w62)
{
    // Any width other than 50 and 56 counts as 62, the same rule as in StateBitmapWidth; the two
    // must stay in step or a bitmap would be cut at the wrong width.
    return iconWidth == 50 ? w50 : (iconWidth == 56 ? w56 : w62);
}
} // namespace

int SchemeOfColorOption(int colorOption)
{
    // Options 1 to 3 are kept and everything else, such as -1 or 7, becomes scheme 0 (blue).
    return colorOption >= 1 && colorOption <= 3 ? colorOption : 0;
}

int GetBackgroundIDFromOptions(int colorOption)
{
    return Pick(colorOption, 899, 1016, 1017, 1018);
}

CButtonImages CommandButtonImages(int buttonId, int colorOption)
{
    switch (buttonId)
    {
    case CTRL_BUTTON_VOICEMAIL:
        return InOrder(Pick(colorOption, 895, 1310, 1314, 1318));
    case CTRL_BUTTON_TRANSFER:
        return Reversed(Pick(colorOption, 921, 1334, 1338, 1342));
    case CTRL_BUTTON_CANCEL:
        // The sets are written out because the blue one does not follow the others: its pressed
        // face is 900, while in the other schemes the pressed face is the normal id less one.
        switch (SchemeOfColorOption(colorOption))
        {
        case 1:
            return CButtonImages{1347, 1346, 1349, 1348};
        case 2:
            return CButtonImages{1351, 1350, 1353, 1352};
        case 3:
            return CButtonImages{1355, 1354, 1357, 1356};
        default:
            return CButtonImages{945, 900, 947, 946};
        }
    case CTRL_BUTTON_HANGUP:
        return Reversed(Pick(colorOption, 905, 1358, 1362, 1366));
    case CTRL_BUTTON_PAGE:
        return Reversed(Pick(colorOption, 913, 1382, 1386, 1390));
    case CTRL_LINES_MAX:
        // The two line buttons have interleaved ids: in blue this one uses 957 and 958 and the
        // next one 959 and 960, so each base leaves room for exactly one focused picture.
        return Lines(Pick(colorOption, 957, 1418, 1422, 1426));
    case CTRL_LINES_MIN:
        return Lines(Pick(colorOption, 959, 1420, 1424, 1428));
    default:
        return CButtonImages{};
    }
}

CButtonImages HoldButtonImages(int colorOption, bool holdFace)
{
    if (holdFace)
    {
        const int normal = Pick(colorOption, 910, 1323, 1327, 1331);
        // Here the pressed face lies just below the normal one: blue gives normal 910, pressed
        // 909, focused 912, disabled 911. The base is therefore the second id of the four, not the
        // first.
        return CButtonImages{normal, normal - 1, normal + 2, normal + 1};
    }
    const int normal = Pick(colorOption, 1004, 1394, 1398, 1402);
    // The other face has the same offsets as Reversed: 1004, 1007, 1006, 1005 in blue.
    return CButtonImages{normal, normal + 3, normal + 2, normal + 1};
}

CButtonImages ParkButtonImages(int colorOption, bool parkFace)
{
    return Reversed(parkFace ? Pick(colorOption, 917, 1370, 1374, 1378) : Pick(colorOption, 1008, 1406, 1410, 1414));
}

int SectionLabelBitmap(int labelId, int colorOption)
{
    switch (labelId)
    {
    case CTRL_LINES_LABEL:
        return Pick(colorOption, 925, 1436, 1437, 1438);
    case CTRL_CALLS_LABEL:
        return Pick(colorOption, 927, 1442, 1443, 1444);
    case CTRL_RESOURCES_LABEL:
        return Pick(colorOption, 928, 1439, 1440, 1441);
    default:
        return 0;
    }
}

int IconWidthForDialNumberLength(int length)
{
    // Lengths other than 3 and 4, including 0, get the widest icon.
    return length == 3 ? 50 : (length == 4 ? 56 : 62);
}

int GetStateBitmap(EStateBitmap kind, int iconWidth)
{
    // Ringing shares its bitmap with holding, and busy with voicemail, so a changed id alters both
    // states. The address book has one bitmap for every width.
    switch (kind)
    {
    case STATE_BITMAP_LEXT_RINGING:
    case STATE_BITMAP_LEXT_HOLDING:
        return Pick3(iconWidth, 511, 1091, 1092);
    case STATE_BITMAP_LEXT_ON_HOOK:
        return Pick3(iconWidth, 311, 1095, 1096);
    case STATE_BITMAP_LEXT_BUSY:
    case STATE_BITMAP_LEXT_VOICEMAIL:
        return Pick3(iconWidth, 411, 1087, 1088);
    case STATE_BITMAP_LEXT_DND:
        return Pick3(iconWidth, 711, 1089, 1090);
    case STATE_BITMAP_LEXT_INACTIVE:
        return Pick3(iconWidth, 811, 1093, 1094);
    case STATE_BITMAP_REXT:
        return Pick3(iconWidth, 1210, 1101, 1102);
    case STATE_BITMAP_RING_GROUP:
        return Pick3(iconWidth, 1300, 1099, 1100);
    case STATE_BITMAP_ADDRESS_BOOK:
        return 1103;
    }
    return 0;
}

int StateBitmapOfGroup(int groupBase, int iconWidth)
{
    // The cases are the bare group bases of EExtensionIconGroup. A row's full image key, such as
    // 10005, matches none of them and gives 0, so the URL id must be taken off before the call.
    switch (groupBase)
    {
    case 10000:
        return GetStateBitmap(STATE_BITMAP_LEXT_RINGING, iconWidth);
    case 20000:
        return GetStateBitmap(STATE_BITMAP_LEXT_ON_HOOK, iconWidth);
    case 30000:
        return GetStateBitmap(STATE_BITMAP_LEXT_BUSY, iconWidth);
    case 40000:
        return GetStateBitmap(STATE_BITMAP_LEXT_HOLDING, iconWidth);
    case 50000:
        return GetStateBitmap(STATE_BITMAP_LEXT_VOICEMAIL, iconWidth);
    case 60000:
        return GetStateBitmap(STATE_BITMAP_LEXT_DND, iconWidth);
    case 70000:
        return GetStateBitmap(STATE_BITMAP_LEXT_INACTIVE, iconWidth);
    default:
        return 0;
    }
}

int StateBitmapWidth(int iconWidth)
{
    return iconWidth == 50 || iconWidth == 56 ? iconWidth : 62;
}

int LineIconOfImage(int image)
{
    // Indexed by ELineImage, so the order must follow that enumeration: idle is 172 and not
    // registered 1001. An index outside 0 to 4 falls back to the idle icon.
    static const int icons[] = {172, 182, 975, 976, 1001};
    return image >= 0 && image < 5 ? icons[image] : icons[0];
}

std::vector<int> AllMainWindowBitmaps()
{
    std::vector<int> ids;
    auto add = [&ids](const CButtonImages& images)
    {
        for (int id : {images.m_nNormal, images.m_nPressed, images.m_nFocused, images.m_nDisabled})
            ids.push_back(id);
    };
    // Schemes 0 to 3 are all the values SchemeOfColorOption can return, so no color option leads
    // to an id outside this list.
    for (int scheme = 0; scheme <= 3; ++scheme)
    {
        for (int button : {CTRL_BUTTON_VOICEMAIL, CTRL_BUTTON_TRANSFER, CTRL_BUTTON_CANCEL, CTRL_BUTTON_HANGUP,
                           CTRL_BUTTON_PAGE, CTRL_LINES_MAX, CTRL_LINES_MIN})
            add(CommandButtonImages(button, scheme));
        for (bool face : {true, false})
        {
            add(HoldButtonImages(scheme, face));
            add(ParkButtonImages(scheme, face));
            ids.push_back(MenuBarToggleBitmap(scheme, face));
        }
        for (int label : {CTRL_LINES_LABEL, CTRL_CALLS_LABEL, CTRL_RESOURCES_LABEL})
            ids.push_back(SectionLabelBitmap(label, scheme));
    }
    for (int tab : {CTRL_TAB_LOCAL, CTRL_TAB_REMOTE, CTRL_TAB_RING_GROUPS, CTRL_TAB_ADDRESS_BOOK})
        for (bool selected : {true, false})
            for (bool threeTabs : {true, false})
                add(TabButtonImages(tab, selected, threeTabs));
    // Walks the kinds by number, so a kind placed outside the range from ringing to address book
    // would be left out.
    for (int width : {50, 56, 62})
        for (int kind = STATE_BITMAP_LEXT_RINGING; kind <= STATE_BITMAP_ADDRESS_BOOK; ++kind)
            ids.push_back(GetStateBitmap(static_cast<EStateBitmap>(kind), width));
    for (int image = 0; image < 5; ++image)
        ids.push_back(LineIconOfImage(image));
    // unique drops only neighbouring duplicates, hence the sort first. Repeats are normal: a lines
    // button adds its base three times, and 1103 comes once for each width.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}
