// Which picture the main window shows where, by colour scheme: the faces of the command buttons,
// the section labels, the extension state pictures in their three widths, the icons of the lines
// list, and the picture group of each extension status. Pictures are named by their resource ids.
#pragma once

#include "ViewLogic.h"

#include <vector>

// The colour scheme of a stored colour option: 1 gray, 2 green, 3 silver, anything else 0 blue.
int SchemeOfColorOption(int colorOption);

// The window background of the scheme: 899, 1016, 1017 or 1018.
int GetBackgroundIDFromOptions(int colorOption);

// The four pictures of a command button (Voicemail 1038, Transfer 1043, Cancel 1044, Hang up 1046,
// Page 1048, lines maximize 1095 and minimize 1093) in the scheme; none for other buttons.
CButtonImages CommandButtonImages(int buttonId, int colorOption);

// The faces of Hold (or Retrieve, when not holdFace) and Park (or Unpark, when not parkFace).
CButtonImages HoldButtonImages(int colorOption, bool holdFace);
CButtonImages ParkButtonImages(int colorOption, bool parkFace);

// The picture of a section label (lines 1084, current calls 1081, resources 1082); 0 for others.
int SectionLabelBitmap(int labelId, int colorOption);

// The width code of the extension state pictures for the dial number of the first local
// extension: 50 for three characters, 56 for four, 62 for any other length.
int IconWidthForDialNumberLength(int length);

// The state pictures, by the width code (any code but 50 and 56 is 62).
enum EStateBitmap
{
    STATE_BITMAP_LEXT_RINGING,
    STATE_BITMAP_LEXT_ON_HOOK,
    STATE_BITMAP_LEXT_BUSY,
    STATE_BITMAP_LEXT_HOLDING,
    STATE_BITMAP_LEXT_VOICEMAIL,
    STATE_BITMAP_LEXT_DND,
    STATE_BITMAP_LEXT_INACTIVE,
    STATE_BITMAP_REXT,
    STATE_BITMAP_RING_GROUP,
    STATE_BITMAP_ADDRESS_BOOK,
};
int GetStateBitmap(EStateBitmap kind, int iconWidth);
// The state picture of a local extension's picture group (10000 ringing ... 70000 inactive).
int StateBitmapOfGroup(int groupBase, int iconWidth);
// The pixel width of a state picture of the width code (its height is 24).
int StateBitmapWidth(int iconWidth);
// A state picture's pictogram stays left of this x (in the picture's pixels); its right part is
// left to the dial number and the chat mark that the window draws on it.
constexpr int kStatePictogramRight = 18;
// The state pictures and the icons of the lines list are drawn for these device pixel ratios:
// "<id>.png" and "<id>@2x.png".
constexpr int kStatePictureRatios[] = {1, 2};

// The icons of the lines list, by image index 0 ... 4.
int LineIconOfImage(int image);

// Every picture id the main window uses in any scheme, width and state (for the artwork).
std::vector<int> AllMainWindowBitmaps();
