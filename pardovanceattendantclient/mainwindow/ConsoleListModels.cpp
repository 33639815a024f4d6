/*
 * Adapts rows kept by the site model to Qt's list views. Each model holds only a reference to its
 * rows, so data() reads the current row on each call and answers by role. Changes come the other
 * way, through the observer calls, which become Qt's reset, insert, change and remove signals. A
 * model enters itself as observer when built and clears that entry when destroyed, so the console
 * model must outlive it.
 */
#include "ConsoleListModels.h"

#include "ConsoleIcons.h"
#include "NumberingPlan.h"

#include <QBrush>
#include <QColor>
#include <QIcon>

// ---- Extension lists.

CExtensionListModel::CExtensionListModel(CConsoleModel& model, int tabType, QObject* parent)
    : QAbstractListModel(parent), m_model(model), m_rows(model.GetSiteModel().GetExtensionListOfTab(tabType)),
      m_nTabType(tabType)
{
    m_model.GetSiteModel().SetExtensionListObserver(m_nTabType, this);
}

// Takes the entry back so that a later row change does not call a destroyed model.
CExtensionListModel::~CExtensionListModel()
{
    m_model.GetSiteModel().SetExtensionListObserver(m_nTabType, nullptr);
}

int CExtensionListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : m_rows.GetItemCount();
}

QVariant CExtensionListModel::data(const QModelIndex& index, int role) const
{
    const auto* row = m_rows.GetRow(index.row());
    // An index for which the list has no row gives an empty value instead of reading through null.
    if (!row)
        return QVariant();
    switch (role)
    {
    case Qt::DisplayRole:
        return QString::fromStdString(row->text.str());
    case Qt::DecorationRole:
        // The dial number is looked up by the same row number as the row itself, so the tab's
        // extension data and its rows must stay in the same order. Only the overlay bits of the
        // state decide the online mark.
        return ConsoleIcons::ExtensionTileIcon(
            row->image, row->party, m_model.GetSiteModel().GetExtensionData(m_nTabType, index.row()).m_nDialNumber,
            (row->state & ROW_STATE_OVERLAY_MASK) == ROW_STATE_OVERLAY_ONLINE);
    case Qt::ToolTipRole:
    {
        // The tooltip of the list shown now: the logic reads the rows of the current view.
        if (m_model.GetSiteModel().GetCurrentView() != m_nTabType && m_model.GetSettings().IsThreeTabLayout())
            return QVariant();
        QString text = QString::fromStdString(m_model.GetSiteModel().InfoTipExt(index.row()).str());
        // An empty text becomes an invalid value, which Qt takes as no tooltip.
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case UrlRole:
        return row->party;
    default:
        return QVariant();
    }
}

void CExtensionListModel::OnRowsReset()
{
    beginResetModel();
    endResetModel();
}

void CExtensionListModel::OnRowInserted(int row)
{
    beginInsertRows(QModelIndex(), row, row);
    endInsertRows();
}

void CExtensionListModel::OnRowChanged(int row)
{
    QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

void CExtensionListModel::OnRowRemoved(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    endRemoveRows();
}

// ---- Lines.

CLinesListModel::CLinesListModel(CConsoleModel& model, QObject* parent)
    : QAbstractListModel(parent), m_model(model), m_rows(model.GetSiteModel().GetLinesList())
{
    m_model.GetSiteModel().SetLinesListObserver(this);
}

CLinesListModel::~CLinesListModel()
{
    m_model.GetSiteModel().SetLinesListObserver(nullptr);
}

int CLinesListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.GetItemCount();
}

QVariant CLinesListModel::data(const QModelIndex& index, int role) const
{
    const auto* row = m_rows.GetRow(index.row());
    if (!row)
        return QVariant();
    switch (role)
    {
    case Qt::DisplayRole:
        return QString::fromStdString(row->text.str());
    case Qt::DecorationRole:
        return ConsoleIcons::LineTileIcon(row->image);
    case Qt::ToolTipRole:
    {
        QString text = QString::fromStdString(m_model.GetSiteModel().ShowLineToolTips(index.row()).str());
        // As in the extension lists, no text means no tooltip rather than an empty one.
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    default:
        return QVariant();
    }
}

void CLinesListModel::OnRowsReset()
{
    beginResetModel();
    endResetModel();
}

void CLinesListModel::OnRowInserted(int row)
{
    beginInsertRows(QModelIndex(), row, row);
    endInsertRows();
}

void CLinesListModel::OnRowChanged(int row)
{
    QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

void CLinesListModel::OnRowRemoved(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    endRemoveRows();
}
