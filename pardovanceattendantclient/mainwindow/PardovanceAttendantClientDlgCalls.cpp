// The operator's call actions in the main window: the call buttons, the lists they act on, the
// call menus, double clicks, drag and drop and the call dialogs.
#include "PardovanceAttendantClientDlg.h"

#include "CParkNotification.h"
#include "CTileDelegate.h"
#include "ConsoleListModels.h"
#include "Logger.h"
#include "SchemeResources.h"
#include "StatusVocabularies.h"

#include <QHeaderView>
#include <QListView>
#include <QPalette>
#include <QTableView>

namespace
{
QListView* MakeTileView(QSize grid, QSize icon)
{
    auto* view = new QListView;
    view->setViewMode(QListView::IconMode);
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(true);
    view->setResizeMode(QListView::Adjust);
    view->setMovement(QListView::Static);
    view->setUniformItemSizes(true);
    view->setGridSize(grid);
    view->setIconSize(icon);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return view;
}

// A list's background (and text colour, when valid).
void SetListColours(QAbstractItemView* view, const QColor& background, const QColor& text)
{
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, background);
    if (text.isValid())
        palette.setColor(QPalette::Text, text);
    view->setPalette(palette);
}
} // namespace

void CPardovanceAttendantClientDlg::InitCallActions()
{
}

QAbstractItemView* CPardovanceAttendantClientDlg::CreateResourceList(int id, int tabType)
{
    const CLayoutMetrics metrics = ScaleLayoutMetrics(96);
    QListView* view = MakeTileView(QSize(metrics.m_nExtensionTileWidth, metrics.m_nExtensionTileHeight),
                                   QSize(62, 24));
    view->setAccessibleName(QString("Extension list %1").arg(id));
    // Every tile has the size of the first: a status change repaints its tile and lays out none.
    view->setItemDelegate(new CTileDelegate(view, QSize()));
    m_pExtensionModels[tabType] = new CExtensionListModel(*m_pCore, tabType);
    view->setModel(m_pExtensionModels[tabType]);
    return view;
}

QAbstractItemView* CPardovanceAttendantClientDlg::CreateLinesList()
{
    const CLayoutMetrics metrics = ScaleLayoutMetrics(96);
    // A grid of fixed cells, eight to a row where the list's width allows, each line's picture
    // left of its label as in a list. An icon-mode list keeps its items in place when one
    // changes (a list-mode list lays all of them out again): a line's status change repaints its
    // own cell and no other.
    const QSize cell(metrics.m_nLineTileWidth, metrics.m_nLineTileHeight);
    QListView* view = MakeTileView(cell, QSize(16, 16));
    view->setSpacing(0);
    view->setItemDelegate(new CTileDelegate(view, cell, true));
    view->setAccessibleName("Lines");
    // The background as the palette's, not a style sheet: the list then paints opaque, and a line's
    // repaint does not repaint the window's background under it.
    SetListColours(view, QColor(244, 245, 235), QColor());
    m_pLinesModel = new CLinesListModel(*m_pCore);
    view->setModel(m_pLinesModel);
    return view;
}

QAbstractItemView* CPardovanceAttendantClientDlg::CreateMyCallsList()
{
    auto* view = new QTableView;
    view->setAccessibleName("Current Calls");
    m_pCallsModel = new CMyCallsModel(*m_pCore);
    view->setModel(m_pCallsModel);
    view->setShowGrid(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->hide();
    SetListColours(view, QColor(226, 228, 235), QColor(20, 20, 20));
    const CLayoutMetrics metrics = ScaleLayoutMetrics(96);
    for (int column = 0; column < static_cast<int>(metrics.m_currentCallsColumnWidths.size()); ++column)
        view->setColumnWidth(column, metrics.m_currentCallsColumnWidths[column]);
    return view;
}

void CPardovanceAttendantClientDlg::SetHoldButton(int kind)
{
    if (kind == HOLD_FACE_BY_STATUS)
        m_bHoldFace = m_pCore->GetCurrentStatus() != ExtensionHolding;
    else if (kind != HOLD_FACE_KEEP)
        m_bHoldFace = true;
    LoadBitmapButton(CTRL_BUTTON_HOLD, HoldButtonImages(GetColorOption(), m_bHoldFace));
    if (QWidget* button = GetControl(CTRL_BUTTON_HOLD))
    {
        button->setAccessibleName(m_bHoldFace ? "Hold" : "Retrieve");
        button->update();
    }
}

void CPardovanceAttendantClientDlg::SetParkButton(int kind)
{
    if (kind == PARK_FACE_UNPARK || kind == PARK_FACE_PARK)
        m_pCore->SetParkButton(kind == PARK_FACE_PARK);
    else if (kind != PARK_FACE_KEEP)
    {
        if (QWidget* button = GetControl(CTRL_BUTTON_PARK))
            button->update();
        return;
    }
    LoadBitmapButton(CTRL_BUTTON_PARK, ParkButtonImages(GetColorOption(), m_pCore->IsParkButton()));
    if (QWidget* button = GetControl(CTRL_BUTTON_PARK))
    {
        button->setAccessibleName(m_pCore->IsParkButton() ? "Park" : "Unpark");
        button->update();
    }
}

void CPardovanceAttendantClientDlg::ParkNotification(int slot)
{
    CString text;
    text.Format("%d", slot);
    CParkNotification notification(text, this);
    if (notification.DoModal() != IDCANCEL)
        PV_LOG << "paging the parked call is a call action of the window";
}

void CPardovanceAttendantClientDlg::DialNumber(bool bExternal, const std::string& name, const std::string& number)
{
    CPardovanceAttendantClientCore::DialNumber(bExternal, name.c_str(), number.c_str());
}

void CPardovanceAttendantClientDlg::SendUnparkMessage(int nSlot)
{
    PV_LOG << "unparking slot " << nSlot << " is a call action of the window";
}
