// The main window's look and menu rules without a window: which picture each colour scheme,
// button, label, state and width uses, the labels of lines, where the user guide lies and which
// tab offers the sort menu.
#include "MainMenuRules.h"
#include "MainWindowControls.h"
#include "SchemeResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace
{
// Puts the four faces in the order normal, pressed, focused, disabled, so that one comparison
// covers a whole button and a failure prints all four ids.
std::vector<int> Ids(const CButtonImages& images)
{
    return {images.m_nNormal, images.m_nPressed, images.m_nFocused, images.m_nDisabled};
}
} // namespace

TEST(MainWindowLook, EachSchemeHasItsBackgroundButtonsLabelsAndToggle)
{
    // One row holds what a stored colour option must lead to; each vector lists the faces in the
    // order of Ids.
    struct Row
    {
        int option;
        int background;
        std::vector<int> voicemail, transfer, cancel, hangUp, page, linesMax, linesMin;
        int linesLabel, callsLabel, resourcesLabel;
        int toggleShown, toggleHidden;
    };
    // The blue row has a name because it is copied below for the options that fall back to it.
    const Row blue{0,
                   899,
                   {895, 896, 897, 898},
                   {921, 924, 923, 922},
                   {945, 900, 947, 946},
                   {905, 908, 907, 906},
                   {913, 916, 915, 914},
                   {957, 957, 958, 957},
                   {959, 959, 960, 959},
                   925,
                   927,
                   928,
                   990,
                   991};
    const Row rows[] = {
        blue,
        {1, 1016, {1310, 1311, 1312, 1313}, {1334, 1337, 1336, 1335}, {1347, 1346, 1349, 1348},
         {1358, 1361, 1360, 1359}, {1382, 1385, 1384, 1383}, {1418, 1418, 1419, 1418}, {1420, 1420, 1421, 1420},
         1436, 1442, 1439, 1430, 1431},
        {2, 1017, {1314, 1315, 1316, 1317}, {1338, 1341, 1340, 1339}, {1351, 1350, 1353, 1352},
         {1362, 1365, 1364, 1363}, {1386, 1389, 1388, 1387}, {1422, 1422, 1423, 1422}, {1424, 1424, 1425, 1424},
         1437, 1443, 1440, 1432, 1433},
        {3, 1018, {1318, 1319, 1320, 1321}, {1342, 1345, 1344, 1343}, {1355, 1354, 1357, 1356},
         {1366, 1369, 1368, 1367}, {1390, 1393, 1392, 1391}, {1426, 1426, 1427, 1426}, {1428, 1428, 1429, 1428},
         1438, 1444, 1441, 1434, 1435},
    };
    // Stored options outside 1 ... 3 show the blue scheme.
    std::vector<Row> all(std::begin(rows), std::end(rows));
    for (int option : {-1, 7, 9})
    {
        // Only the option differs from the blue row: option 7, for example, must still give
        // background 899 and the transfer faces 921, 924, 923, 922.
        Row row = blue;
        row.option = option;
        all.push_back(row);
    }
    for (const Row& row : all)
    {
        SCOPED_TRACE(row.option);
        EXPECT_EQ(GetBackgroundIDFromOptions(row.option), row.background);
        EXPECT_EQ(Ids(CommandButtonImages(CTRL_BUTTON_VOICEMAIL, row.option)), row.voicemail);
        EXPECT_EQ(Ids(CommandButtonImages(CTRL_BUTTON_TRANSFER, row.option)), row.transfer);
        EXPECT_EQ(Ids(CommandButtonImages(CTRL_BUTTON_CANCEL, row.option)), row.cancel);
        EXPECT_EQ(Ids(CommandButtonImages(CTRL_BUTTON_HANGUP, row.option)), row.hangUp);
        EXPECT_EQ(Ids(CommandButtonImages(CTRL_BUTTON_PAGE, row.option)), row.page);
        EXPECT_EQ(Ids(CommandButtonImages(CTRL_LINES_MAX, row.option)), row.linesMax);
        EXPECT_EQ(Ids(CommandButtonImages(CTRL_LINES_MIN, row.option)), row.linesMin);
        EXPECT_EQ(SectionLabelBitmap(CTRL_LINES_LABEL, row.option), row.linesLabel);
        EXPECT_EQ(SectionLabelBitmap(CTRL_CALLS_LABEL, row.option), row.callsLabel);
        EXPECT_EQ(SectionLabelBitmap(CTRL_RESOURCES_LABEL, row.option), row.resourcesLabel);
        // The toggle's picture is chosen by scheme, not by stored option, so the option is
        // converted first. The flag says whether the menu bar is shown: for blue, 990 when shown
        // and 991 when hidden.
        EXPECT_EQ(MenuBarToggleBitmap(SchemeOfColorOption(row.option), true), row.toggleShown);
        EXPECT_EQ(MenuBarToggleBitmap(SchemeOfColorOption(row.option), false), row.toggleHidden);
    }
    // Buttons without a table of their own get nothing.
    EXPECT_EQ(Ids(CommandButtonImages(CTRL_BUTTON_HOLD, 0)), (std::vector<int>{0, 0, 0, 0}));
    // A control that is not a section label gives 0, the id that stands for no picture.
    EXPECT_EQ(SectionLabelBitmap(CTRL_LINES_LIST, 0), 0);
}

TEST(MainWindowLook, HoldAndParkFacesFollowTheScheme)
{
    // The flag picks one of two faces for each button: true is the one named Hold or Park, false
    // the one it changes to. The ids come in the order of Ids, so blue Hold is 910 at rest and 909
    // while pressed.
    EXPECT_EQ(Ids(HoldButtonImages(0, true)), (std::vector<int>{910, 909, 912, 911}));
    EXPECT_EQ(Ids(HoldButtonImages(2, true)), (std::vector<int>{1327, 1326, 1329, 1328}));
    EXPECT_EQ(Ids(HoldButtonImages(1, false)), (std::vector<int>{1394, 1397, 1396, 1395}));
    // An option outside the known schemes must still give a complete set of faces here, not zeros.
    EXPECT_EQ(Ids(HoldButtonImages(-1, false)), (std::vector<int>{1004, 1007, 1006, 1005}));
    EXPECT_EQ(Ids(ParkButtonImages(3, true)), (std::vector<int>{1378, 1381, 1380, 1379}));
    EXPECT_EQ(Ids(ParkButtonImages(0, false)), (std::vector<int>{1008, 1011, 1010, 1009}));
}

TEST(MainWindowLook, StatePicturesComeInThreeWidths)
{
    // The three numbers are the picture ids of one state for the width codes 50, 56 and 62.
    struct Row
    {
        EStateBitmap kind;
        int w50, w56, w62;
    };
    // Some states share their pictures: ringing and holding both use 511, 1091 and 1092, busy and
    // voicemail both use 411, 1087 and 1088. The address book has the single picture 1103 for the
    // three widths.
    const Row rows[] = {
        {STATE_BITMAP_LEXT_RINGING, 511, 1091, 1092},   {STATE_BITMAP_LEXT_ON_HOOK, 311, 1095, 1096},
        {STATE_BITMAP_LEXT_BUSY, 411, 1087, 1088},      {STATE_BITMAP_LEXT_HOLDING, 511, 1091, 1092},
        {STATE_BITMAP_LEXT_VOICEMAIL, 411, 1087, 1088}, {STATE_BITMAP_LEXT_DND, 711, 1089, 1090},
        {STATE_BITMAP_LEXT_INACTIVE, 811, 1093, 1094},  {STATE_BITMAP_REXT, 1210, 1101, 1102},
        {STATE_BITMAP_RING_GROUP, 1300, 1099, 1100},    {STATE_BITMAP_ADDRESS_BOOK, 1103, 1103, 1103},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(GetStateBitmap(row.kind, 50), row.w50);
        EXPECT_EQ(GetStateBitmap(row.kind, 56), row.w56);
        EXPECT_EQ(GetStateBitmap(row.kind, 62), row.w62);
        // Any other width code is the 62-pixel set.
        EXPECT_EQ(GetStateBitmap(row.kind, 0), row.w62);
    }
    // The picture groups: parked shows as holding, a pick-up ring as ringing.
    EXPECT_EQ(StateBitmapOfGroup(40000, 56), 1091);
    // Group 10000 at width 50 gives 511, the ringing picture of the table above, as 40000 at width
    // 56 gives 1091, the holding one. Group 0 has no picture and gives 0.
    EXPECT_EQ(StateBitmapOfGroup(10000, 50), 511);
    EXPECT_EQ(StateBitmapOfGroup(0, 62), 0);
    // The width follows the first local extension's number: 3 and 4 characters, anything else.
    EXPECT_EQ(IconWidthForDialNumberLength(3), 50);
    EXPECT_EQ(IconWidthForDialNumberLength(4), 56);
    EXPECT_EQ(IconWidthForDialNumberLength(5), 62);
    EXPECT_EQ(IconWidthForDialNumberLength(2), 62);
    // The pixel width follows the same fallback as the pictures: a code that is neither 50 nor 56
    // counts as 62.
    EXPECT_EQ(StateBitmapWidth(7), 62);
    // The lines list's five icons by image index.
    EXPECT_EQ(LineIconOfImage(0), 172);
    EXPECT_EQ(LineIconOfImage(4), 1001);
    // Every id is listed once, for the artwork.
    const std::vector<int> ids = AllMainWindowBitmaps();
    // A set drops duplicates, so equal sizes prove that no id is in the list twice.
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    // The blue background 899 is left out of the list, and so is 0, which means no picture and
    // could not be loaded.
    for (int id : {899, 0})
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << id;
    // Samples from the tables above and from other groups, among them a focused Cancel face
    // (1357), a menu bar toggle (1435), a calls label (1444) and the address book picture (1103).
    for (int id : {895, 1357, 1435, 1444, 1103, 311, 1030, 1108, 1049, 1001, 909, 1414})
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << id;
}

TEST(MainWindowMenuRules, LinesAreLabelledByTypeAndMode)
{
    // phones is the mode that shows lines by their phone number; cut asks for the shortened form
    // of a long number.
    struct Row
    {
        int type;
        const char* phone;
        int number;
        bool phones;
        bool cut;
        const char* label;
    };
    // Cutting starts above 12 characters: the 13 characters of 1234567890123 become the first ten
    // and three dots, while 123456789012 stays whole. Without the cut flag the long number is kept
    // too.
    const Row rows[] = {
        {0, "", 1, true, false, "Line 1"},           // an analog line without a number: the same in both modes
        {0, "", 9, false, false, "Line 9"},          //
        {0, "5550100", 1, true, false, "5550100"},   // its number when lines show as phones
        {0, "5550100", 1, false, false, "Line 1"},   // the default label otherwise
        {1, "5550100", 1, true, false, "VoIP 1"},    // VoIP and PRI lines always by number
        {2, "", 3, true, false, "PRI 3"},            //
        {7, "5550100", 1, true, false, ""},          // an unknown type has no label
        {0, "1234567890123", 2, true, true, "1234567890..."}, // the list filling cuts long numbers
        {0, "1234567890123", 2, true, false, "1234567890123"},
        {0, "123456789012", 2, true, true, "123456789012"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(LineLabel(row.type, row.phone, row.number, row.phones, row.cut).str(), row.label)
            << row.type << " " << row.phone;
}

TEST(MainWindowMenuRules, TheUserGuideLiesBesideTheInstalledComponents)
{
    // The guide's folder is a sibling of the component's folder, so the last part of the
    // installation path is replaced, and whatever stands before it, such as /r, is kept. A path
    // further down, such as the Data folder, leads to the same place.
    const char* guide = "/UserGuides/Halvendrix Console User Guide.pdf";
    EXPECT_EQ(UserGuidePath("/opt/halvendrix/Console").str(), std::string("/opt/halvendrix") + guide);
    EXPECT_EQ(UserGuidePath("/r/opt/halvendrix/Communication Manager").str(), std::string("/r/opt/halvendrix") + guide);
    EXPECT_EQ(UserGuidePath("/opt/halvendrix/Communication Manager/Data").str(), std::string("/opt/halvendrix") + guide);
    // A path that holds no known component folder comes back unchanged, and an empty one stays
    // empty, so no guide path is made up for them.
    EXPECT_EQ(UserGuidePath("/somewhere/else").str(), "/somewhere/else");
    EXPECT_EQ(UserGuidePath("").str(), "");
}

// The second argument tells whether the extensions are spread over three tabs. The result is the
// button on which the sort menu may open, or 0 for none.
TEST(MainWindowMenuRules, TheSortMenuBelongsToTheCurrentTab)
{
    EXPECT_EQ(SortMenuTabButton(TAB_REMOTE, true), CTRL_TAB_REMOTE);
    EXPECT_EQ(SortMenuTabButton(TAB_RING_GROUPS, true), CTRL_TAB_RING_GROUPS);
    EXPECT_EQ(SortMenuTabButton(TAB_ADDRESS_BOOK, true), CTRL_TAB_ADDRESS_BOOK);
    EXPECT_EQ(SortMenuTabButton(TAB_LOCAL, true), CTRL_TAB_LOCAL);
    // With three tabs, a tab number that is not known counts as the local tab.
    EXPECT_EQ(SortMenuTabButton(9, true), CTRL_TAB_LOCAL);
    EXPECT_EQ(SortMenuTabButton(TAB_ADDRESS_BOOK, false), CTRL_TAB_ADDRESS_BOOK);
    // In the one-tab layout the local tab offers no sort menu, while the address book still does.
    EXPECT_EQ(SortMenuTabButton(TAB_LOCAL, false), 0);
}
