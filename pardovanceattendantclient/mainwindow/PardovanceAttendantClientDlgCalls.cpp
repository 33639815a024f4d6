// The operator's call actions in the main window: the call buttons, the lists they act on, the
// call menus, double clicks, drag and drop and the call dialogs.
#include "PardovanceAttendantClientDlg.h"

#include "CParkNotification.h"
#include "ConsoleListModels.h"
#include "Logger.h"

#include <QHeaderView>
#include <QListView>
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
    m_pExtensionModels[tabType] = new CExtensionListModel(*m_pCore, tabType);
    view->setModel(m_pExtensionModels[tabType]);
    return view;
}

QAbstractItemView* CPardovanceAttendantClientDlg::CreateLinesList()
{
    const CLayoutMetrics metrics = ScaleLayoutMetrics(96);
    QListView* view = MakeTileView(QSize(metrics.m_nLineTileWidth, metrics.m_nLineTileHeight), QSize(14, 14));
    view->setViewMode(QListView::ListMode);
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(true);
    view->setAccessibleName("Lines");
    view->setStyleSheet("QListView { background: rgb(244,245,235); }");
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
    view->setStyleSheet("QTableView { background: rgb(226,228,235); color: rgb(20,20,20); }");
    const CLayoutMetrics metrics = ScaleLayoutMetrics(96);
    for (int column = 0; column < static_cast<int>(metrics.m_currentCallsColumnWidths.size()); ++column)
        view->setColumnWidth(column, metrics.m_currentCallsColumnWidths[column]);
    return view;
}

void CPardovanceAttendantClientDlg::ParkNotification(int slot)
{
    CString text;
    text.Format("%d", slot);
    CParkNotification notification(text, this);
    if (notification.DoModal() != IDCANCEL)
        PV_LOG << "paging the parked call is a call action of the window";
}

void CPardovanceAttendantClientDlg::DialNumber(bool /*bExternal*/, const std::string& /*name*/,
                                               const std::string& number)
{
    PV_LOG << "dialling " << number << " is a call action of the window";
}

void CPardovanceAttendantClientDlg::SendUnparkMessage(int nSlot)
{
    PV_LOG << "unparking slot " << nSlot << " is a call action of the window";
}
