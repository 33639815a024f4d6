// The lines panel of the main window.
#include "CLinesPanel.h"

#include "CTileDelegate.h"
#include "ConsoleListModels.h"
#include "LayoutEngine.h"
#include "LayoutMetrics.h"
#include "Logger.h"
#include "MainWindowControls.h"
#include "ViewLogic.h"

#include <QCheckBox>
#include <QListView>

CLinesPanel::CLinesPanel(IShellControls& controls, IShellLayout& layout, CConsoleModel& model)
    : QObject(controls.GetWindow()), m_controls(controls), m_layout(layout), m_model(model)
{
}

CLinesPanel::~CLinesPanel()
{
    ForgetLists();
}

void CLinesPanel::ForgetLists()
{
    delete m_pLinesModel;
    m_pLinesModel = nullptr;
    m_pLinesCheck = nullptr;
}

QCheckBox* CLinesPanel::CreateLinesCheck(QWidget* parent)
{
    m_pLinesCheck = new QCheckBox(parent);
    m_pLinesCheck->setAccessibleName("Show Phone Lines");
    m_pLinesCheck->hide();
    QObject::connect(m_pLinesCheck, &QCheckBox::clicked, this, [this] { OnCheckTelephoneLines(); });
    return m_pLinesCheck;
}

QAbstractItemView* CLinesPanel::CreateLinesList()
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
    m_pLinesModel = new CLinesListModel(m_model);
    view->setModel(m_pLinesModel);
    return view;
}

bool CLinesPanel::AreLinesShown() const
{
    return m_pLinesCheck && m_pLinesCheck->isChecked();
}

void CLinesPanel::CheckShowLines()
{
    const CLinesPanelState state = ::CheckShowLines(AreLinesShown());
    if (QWidget* list = m_controls.GetControl(CTRL_LINES_LIST))
        list->setVisible(state.m_bListShown);
    if (QWidget* minimize = m_controls.GetControl(CTRL_LINES_MIN))
        minimize->setVisible(state.m_bMinimizeShown);
    if (QWidget* maximize = m_controls.GetControl(CTRL_LINES_MAX))
        maximize->setVisible(state.m_bMaximizeShown);
    if (QWidget* focus = m_controls.GetControl(state.m_nFocusId))
        focus->setFocus();
}

void CLinesPanel::OnCheckTelephoneLines()
{
    CheckShowLines();
    m_layout.AdjustControlsSizesAndPositions();
}

void CLinesPanel::RunLinesCommand(int command)
{
    if (!m_pLinesCheck)
        return;
    bool changed = false;
    const bool checked = ApplyLinesPanelCommand(static_cast<ELinesPanelCommand>(command),
                                                m_pLinesCheck->isChecked(), &changed);
    if (!changed)
        return;
    m_pLinesCheck->setChecked(checked);
    OnCheckTelephoneLines();
}

void CLinesPanel::OnTelLinesMax()
{
    RunLinesCommand(LINES_PANEL_MAXIMIZE);
}

void CLinesPanel::OnTelLinesMin()
{
    RunLinesCommand(LINES_PANEL_MINIMIZE);
}

void CLinesPanel::OnMenuViewPhoneLines()
{
    RunLinesCommand(LINES_PANEL_TOGGLE);
}

void CLinesPanel::ReadConfiguration()
{
    if (m_pLinesCheck)
        m_pLinesCheck->setChecked(m_model.GetSettings().IsLinesPanelShown());
}

void CLinesPanel::StoreWindowSettings()
{
    if (m_pLinesCheck)
        m_model.GetSettings().SetLinesPanelShown(AreLinesShown());
}
