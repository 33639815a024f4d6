// The main window's look: the colour scheme's background stretched over the client area, the
// two panel frames painted over it, the pictures of the bitmap buttons and section labels, and
// the width of the extension state pictures.
#include "MainWindowLook.h"

#include "CBitmapButton.h"
#include "CACChatClient.h"
#include "ConsoleIcons.h"
#include "LayoutEngine.h"
#include "MainWindowControls.h"
#include "SchemeResources.h"
#include "SiteDirectory.h"
#include "ViewLogic.h"

#include <QLabel>
#include <QPainter>

namespace
{
// The panel frames: a closed 2-pixel line inset one pixel at the sides and five at the top.
void DrawPanelFrame(QPainter& painter, const RECT& rect)
{
    // The pen is 2 pixels wide and centred on the path, so the corners are drawn in from the
    // rectangle's edges. A rectangle from (10, 20) to (110, 80) gives corners (11, 25), (109, 25),
    // (109, 79) and (11, 79), and drawPolygon joins the last to the first. Without a brush the
    // inside stays unpainted and the background shows through.
    painter.setPen(QPen(QColor(101, 119, 147), 2));
    painter.setBrush(Qt::NoBrush);
    const QPoint corners[] = {QPoint(rect.left + 1, rect.top + 5), QPoint(rect.right - 1, rect.top + 5),
                              QPoint(rect.right - 1, rect.bottom - 1), QPoint(rect.left + 1, rect.bottom - 1)};
    painter.drawPolygon(corners, 4);
}
} // namespace

// The options are held by reference and must outlive this object. The lookup is kept as a function
// and asked at each load, so the controls need not exist yet.
CMainWindowLook::CMainWindowLook(ControlLookup controls, const CClientOptions& options)
    : m_controls(std::move(controls)), m_options(options)
{
}

int CMainWindowLook::GetColorOption() const
{
    // Read afresh at each call, so a changed option takes effect at the next load of pictures.
    return m_options.m_displayColorOption;
}

void CMainWindowLook::LoadBitmapButton(int id, const CButtonImages& images)
{
    // The cast gives null both for an unknown id and for a control of another type, and either is
    // skipped.
    auto* button = dynamic_cast<CBitmapButton*>(m_controls(id));
    if (!button)
        return;
    button->LoadBitmaps(ConsoleIcons::Bitmap(images.m_nNormal), ConsoleIcons::Bitmap(images.m_nPressed),
                        ConsoleIcons::Bitmap(images.m_nFocused), ConsoleIcons::Bitmap(images.m_nDisabled));
    button->SetBitmapIds(images.m_nNormal, images.m_nPressed, images.m_nFocused, images.m_nDisabled);
}

void CMainWindowLook::LoadBackground()
{
    // The backgrounds are the shared library's pictures; a missing one leaves the window's own
    // colour, without a message.
    m_background = QPixmap(QString(":/bmp/%1.png").arg(GetBackgroundIDFromOptions(GetColorOption())));
}

void CMainWindowLook::LoadSectionLabelBitmaps()
{
    // All three labels must exist before the first one is touched, so the scheme is never applied
    // to only some of them.
    for (int id : {CTRL_LINES_LABEL, CTRL_CALLS_LABEL, CTRL_RESOURCES_LABEL})
        if (!m_controls(id))
            return;
    for (int id : {CTRL_LINES_LABEL, CTRL_CALLS_LABEL, CTRL_RESOURCES_LABEL})
    {
        auto* label = qobject_cast<QLabel*>(m_controls(id));
        const int bitmap = SectionLabelBitmap(id, GetColorOption());
        label->setPixmap(ConsoleIcons::Bitmap(bitmap));
        label->setScaledContents(true);
        // The pixmap does not carry its resource number, so the label keeps it as a property.
        label->setProperty("bitmapId", bitmap);
    }
}

void CMainWindowLook::LoadButtonsBitmaps()
{
    // This picture follows the saved setting, not the momentary state of the menu bar.
    LoadShowHideMenu(m_options.m_bShowMenuBar);
    LoadSectionLabelBitmaps();
    for (int id : {CTRL_BUTTON_VOICEMAIL, CTRL_BUTTON_TRANSFER, CTRL_BUTTON_CANCEL, CTRL_BUTTON_HANGUP,
                   CTRL_BUTTON_PAGE, CTRL_LINES_MAX, CTRL_LINES_MIN})
        LoadBitmapButton(id, CommandButtonImages(id, GetColorOption()));
}

void CMainWindowLook::CreateBitmapButtons(bool threeTabs)
{
    // These three tabs start unselected. The Local/All tab is not loaded here.
    LoadTabButtonBitmaps(CTRL_TAB_REMOTE, false, threeTabs);
    LoadTabButtonBitmaps(CTRL_TAB_RING_GROUPS, false, threeTabs);
    LoadTabButtonBitmaps(CTRL_TAB_ADDRESS_BOOK, false, threeTabs);
    LoadButtonsBitmaps();
    if (QWidget* hangUp = m_controls(CTRL_BUTTON_HANGUP))
        hangUp->setEnabled(false);
}

void CMainWindowLook::SetIconWidth(const CSiteDirectory& directory)
{
    // The width of the state pictures follows the length of the first local extension's number.
    const std::vector<CSiteDirectory::ExtensionEntry>& extensions = directory.Extensions();
    // An empty directory keeps the width set before; front() on an empty vector would be
    // undefined.
    if (extensions.empty())
        return;
    ConsoleIcons::SetIconWidth(IconWidthForDialNumberLength(extensions.front().displayNumber.GetLength()));
}

void CMainWindowLook::PaintClientArea(QPainter& painter, const QWidget& client, const CLayoutEngine& layout,
                                      bool linesShown) const
{
    const QRect area = client.rect();
    // The plain fill comes first, so a missing or partly transparent background still leaves every
    // pixel painted.
    painter.fillRect(area, client.palette().window());
    if (!m_background.isNull())
        painter.drawPixmap(area, m_background);

    const CLayoutMetrics& metrics = layout.GetMetrics();
    // A copy, so widening the frame here does not alter the layout's own rectangle.
    RECT calls = layout.GetControlRect(CTRL_CALLS_FRAME);
    calls.right = calls.left + metrics.m_nPanelFrameWidth;
    DrawPanelFrame(painter, calls);

    RECT lines = layout.GetControlRect(CTRL_LINES_FRAME);
    if (linesShown)
    {
        const RECT& list = layout.GetControlRect(CTRL_LINES_LIST);
        // The open panel is its minimum height plus the height of the list. With a top of 10, a
        // minimum of 60 and a list from 100 to 220, the bottom is 10 + 60 + 120 = 190.
        lines.bottom = lines.top + metrics.m_nLinesPanelMinHeight + (list.bottom - list.top);
    }
    // Guards the closed panel too: a rectangle 40 high with a minimum of 60 is drawn 60 high.
    if (lines.bottom - lines.top < metrics.m_nLinesPanelMinHeight)
        lines.bottom = lines.top + metrics.m_nLinesPanelMinHeight;
    lines.right = lines.left + metrics.m_nPanelFrameWidth;
    DrawPanelFrame(painter, lines);
}

void CMainWindowLook::LoadShowHideMenu(bool menuBarShown)
{
    const int id = MenuBarToggleBitmap(GetColorOption(), menuBarShown);
    // One picture serves all four button states, so pressing or focusing the button does not
    // change it.
    LoadBitmapButton(CTRL_MENU_BAR_TOGGLE, CButtonImages{id, id, id, id});
}

void CMainWindowLook::LoadTabButtonBitmaps(int id, bool selected, bool threeTabs)
{
    LoadBitmapButton(id, TabButtonImages(id, selected, threeTabs));
}
