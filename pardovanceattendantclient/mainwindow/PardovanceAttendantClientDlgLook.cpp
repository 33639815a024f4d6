// The main window's look: the colour scheme's background stretched over the client area, the
// two panel frames painted over it, the pictures of the bitmap buttons and section labels, and
// the width of the extension state pictures.
#include "PardovanceAttendantClientDlg.h"

#include "CCallActionsView.h"
#include "CLinesPanel.h"

#include "CBitmapButton.h"
#include "ConsoleIcons.h"
#include "Logger.h"
#include "SchemeResources.h"
#include "SiteDirectory.h"
#include "ViewLogic.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>

namespace
{
// The panel frames: a closed 2-pixel line inset one pixel at the sides and five at the top.
void DrawPanelFrame(QPainter& painter, const RECT& rect)
{
    // The pen is centred on the path, so a 2-pixel line covers about one pixel on either side of
    // it. The one-pixel inset at the left, right and bottom keeps that outer half inside the
    // rectangle.
    painter.setPen(QPen(QColor(101, 119, 147), 2));
    // Without a brush the polygon is an outline, so the background painted earlier stays visible
    // inside the frame.
    painter.setBrush(Qt::NoBrush);
    // A rectangle of left 0, top 0, right 200, bottom 100 gives the corners (1,5), (199,5),
    // (199,99) and (1,99).
    const QPoint corners[] = {QPoint(rect.left + 1, rect.top + 5), QPoint(rect.right - 1, rect.top + 5),
                              QPoint(rect.right - 1, rect.bottom - 1), QPoint(rect.left + 1, rect.bottom - 1)};
    painter.drawPolygon(corners, 4);
}
} // namespace

void CPardovanceAttendantClientDlg::LoadBitmapButton(int id, const CButtonImages& images)
{
    // An id without a button is passed over, so callers can run through their lists without
    // testing for presence.
    CBitmapButton* button = GetButton(id);
    if (!button)
        return;
    button->LoadBitmaps(ConsoleIcons::Bitmap(images.m_nNormal), ConsoleIcons::Bitmap(images.m_nPressed),
                        ConsoleIcons::Bitmap(images.m_nFocused), ConsoleIcons::Bitmap(images.m_nDisabled));
    // The ids go in beside the pictures in the same order: normal, pressed, focused, disabled.
    // Change both calls together, or the recorded ids stop matching what is drawn.
    button->SetBitmapIds(images.m_nNormal, images.m_nPressed, images.m_nFocused, images.m_nDisabled);
}

void CPardovanceAttendantClientDlg::LoadBackground()
{
    // The backgrounds are the shared library's pictures; a missing one leaves the window's own
    // colour, without a message.
    m_background = QPixmap(QString(":/bmp/%1.png").arg(GetBackgroundIDFromOptions(GetColorOption())));
}

void CPardovanceAttendantClientDlg::LoadSectionLabelBitmaps()
{
    // This first pass changes nothing: if one of the three labels is missing, none gets a picture.
    for (int id : {CTRL_LINES_LABEL, CTRL_CALLS_LABEL, CTRL_RESOURCES_LABEL})
        if (!GetControl(id))
            return;
    for (int id : {CTRL_LINES_LABEL, CTRL_CALLS_LABEL, CTRL_RESOURCES_LABEL})
    {
        auto* label = qobject_cast<QLabel*>(GetControl(id));
        const int bitmap = SectionLabelBitmap(id, GetColorOption());
        label->setPixmap(ConsoleIcons::Bitmap(bitmap));
        // The picture is stretched to the label's size, so the layout decides how large it
        // appears.
        label->setScaledContents(true);
        label->setProperty("bitmapId", bitmap);
    }
}

// Reloads the pictures that depend on the colour scheme. The tab buttons are left out because
// their pictures are chosen without the colour option.
void CPardovanceAttendantClientDlg::LoadButtonsBitmaps()
{
    LoadShowHideMenu();
    LoadSectionLabelBitmaps();
    for (int id : {CTRL_BUTTON_VOICEMAIL, CTRL_BUTTON_TRANSFER, CTRL_BUTTON_CANCEL, CTRL_BUTTON_HANGUP,
                   CTRL_BUTTON_PAGE, CTRL_LINES_MAX, CTRL_LINES_MIN})
        LoadBitmapButton(id, CommandButtonImages(id, GetColorOption()));
}

void CPardovanceAttendantClientDlg::CreateBitmapButtons()
{
    // The tab pictures differ between the three-tab layout and the other one, so the layout is
    // asked once and passed to the three calls below.
    const bool threeTabs = IsThreeTabLayout();
    LoadTabButtonBitmaps(CTRL_TAB_REMOTE, false, threeTabs);
    LoadTabButtonBitmaps(CTRL_TAB_RING_GROUPS, false, threeTabs);
    LoadTabButtonBitmaps(CTRL_TAB_ADDRESS_BOOK, false, threeTabs);
    AdjustLocalAllTabButton(true);
    LoadButtonsBitmaps();
    // Hang Up starts disabled; the other buttons keep the state they already have.
    if (QWidget* hangUp = GetControl(CTRL_BUTTON_HANGUP))
        hangUp->setEnabled(false);
}

// Applies the current colour option to the whole window. It also runs after a change of sort
// order, so it must stay harmless when the colour is unchanged.
void CPardovanceAttendantClientDlg::UpdateLook()
{
    PV_TRACE("CPardovanceAttendantClientDlg::UpdateLook");
    LoadBackground();
    LoadButtonsBitmaps();
    // Hold and Park are not in the list of LoadButtonsBitmaps, so the call actions view refreshes
    // them separately.
    m_pCallActions->SetHoldButton(CCallActionsView::HOLD_FACE_KEEP);
    m_pCallActions->SetParkButton(CCallActionsView::PARK_FACE_KEEP);
    RefreshChatWindowsLook();
    RefreshCallLogsLook();
    // LoadBackground merely replaces the stored picture; without these update requests the old one
    // would stay on screen until something else caused a repaint.
    update();
    m_pClient->update();
}

void CPardovanceAttendantClientDlg::SetDisplayOption(int colorOption)
{
    // Just stores the choice. Nothing is reloaded or repainted here, so UpdateLook has to follow
    // for the change to show.
    Options().m_displayColorOption = colorOption;
}

void CPardovanceAttendantClientDlg::SetIconWidth()
{
    // The width of the state pictures follows the length of the first local extension's number.
    const std::vector<CSiteDirectory::ExtensionEntry>& extensions = m_pCore->GetSiteModel().GetSiteDirectory().Extensions();
    // With no extensions there is no length to go by, and the current width stays.
    if (extensions.empty())
        return;
    ConsoleIcons::SetIconWidth(IconWidthForDialNumberLength(extensions.front().displayNumber.GetLength()));
}

void CPardovanceAttendantClientDlg::PaintClientArea(QPainter& painter)
{
    const QRect area = m_pClient->rect();
    // The plain fill comes first, so the window colour shows when there is no picture or where the
    // picture is transparent.
    painter.fillRect(area, palette().window());
    if (!m_background.isNull())
        painter.drawPixmap(area, m_background);

    const CLayoutMetrics& metrics = m_pLayout->GetMetrics();
    // A copy is taken because the right edge is replaced by the common panel width; the layout's
    // own rectangle must not change.
    RECT calls = m_pLayout->GetControlRect(CTRL_CALLS_FRAME);
    calls.right = calls.left + metrics.m_nPanelFrameWidth;
    DrawPanelFrame(painter, calls);

    RECT lines = m_pLayout->GetControlRect(CTRL_LINES_FRAME);
    if (m_pLinesPanel->AreLinesShown())
    {
        const RECT& list = m_pLayout->GetControlRect(CTRL_LINES_LIST);
        // While the lines are shown the frame grows with the list: a minimum height of 40 and a
        // list 100 high give a frame 140 high.
        lines.bottom = lines.top + metrics.m_nLinesPanelMinHeight + (list.bottom - list.top);
    }
    // With the lines hidden the control's own rectangle applies, raised to the minimum if it is
    // shorter.
    if (lines.bottom - lines.top < metrics.m_nLinesPanelMinHeight)
        lines.bottom = lines.top + metrics.m_nLinesPanelMinHeight;
    lines.right = lines.left + metrics.m_nPanelFrameWidth;
    DrawPanelFrame(painter, lines);
}

void CPardovanceAttendantClientDlg::LoadShowHideMenu()
{
    // One picture serves all four button states. It depends on the colour and on whether the menu
    // bar is shown, so this must run again when either changes.
    const int id = MenuBarToggleBitmap(GetColorOption(), IsMenuBarShown());
    LoadBitmapButton(CTRL_MENU_BAR_TOGGLE, CButtonImages{id, id, id, id});
}

void CPardovanceAttendantClientDlg::LoadTabButtonBitmaps(int id, bool selected, bool threeTabs)
{
    LoadBitmapButton(id, TabButtonImages(id, selected, threeTabs));
}
