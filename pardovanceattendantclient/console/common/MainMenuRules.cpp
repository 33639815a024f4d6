/*
 * Three independent look-ups that work from their arguments alone and keep no state, so they can
 * be called in any order. An unknown line type or an empty folder gives an empty string. The
 * guide's path is built purely as text, without checking that the file exists.
 */
#include "MainMenuRules.h"

#include "MainWindowControls.h"
#include "ViewLogic.h"

#include <string>

namespace
{
bool EndsWith(const std::string& text, const std::string& end)
{
    // The sizes are compared first because the subtraction is unsigned: for a text shorter than
    // the ending it would wrap, and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
} // namespace

CString LineLabel(int lineType, const CString& phoneNumber, int displayNumber, bool asPhones, bool cutLong)
{
    CString text;
    switch (lineType)
    {
    case 1:
        text.Format("VoIP %d", displayNumber);
        break;
    case 2:
        text.Format("PRI %d", displayNumber);
        break;
    case 0:
        if (asPhones)
            text = phoneNumber;
        // Reached both when phones are not asked for and when the line has no number, so an analog
        // line always gets a label.
        if (text.IsEmpty())
            text.Format("Line %d", displayNumber);
        else if (cutLong && text.GetLength() > 12)
            text = text.Left(10) + "...";
        break;
    default:
        break;
    }
    return text;
}

CString UserGuidePath(const CString& installationFolder)
{
    std::string folder = installationFolder.str();
    if (folder.empty())
        return CString();
    // The installed Communications Manager's folder is the folder "Data" of its programs' folder.
    for (const std::string end : {"/Console", "/Communication Manager", "/Communication Manager/Data"})
        if (EndsWith(folder, end))
        {
            // The whole ending goes, so "/opt/x/Communication Manager/Data" leaves "/opt/x" before
            // the guide's path is added.
            folder.resize(folder.size() - end.size());
            folder += "/UserGuides/Halvendrix Console User Guide.pdf";
            break;
        }
    return CString(folder);
}

int SortMenuTabButton(int currentTab, bool threeTabs)
{
    if (!threeTabs)
        return currentTab == TAB_ADDRESS_BOOK ? CTRL_TAB_ADDRESS_BOOK : 0;
    switch (currentTab)
    {
    case TAB_REMOTE:
        return CTRL_TAB_REMOTE;
    case TAB_RING_GROUPS:
        return CTRL_TAB_RING_GROUPS;
    case TAB_ADDRESS_BOOK:
        return CTRL_TAB_ADDRESS_BOOK;
    default:
        return CTRL_TAB_LOCAL;
    }
}
