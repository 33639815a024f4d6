#include "ConsoleListModels.h"

#include "ConsoleIcons.h"
#include "NumberingPlan.h"

#include <QBrush>
#include <QColor>
#include <QIcon>

// ---- Extension lists.

CExtensionListModel::CExtensionListModel(CPardovanceAttendantClientCore& core, int tabType, QObject* parent)
    : QAbstractListModel(parent), m_core(core), m_rows(core.GetExtensionListOfTab(tabType)),
      m_nTabType(tabType)
{
    m_rows.SetObserver(this);
}

CExtensionListModel::~CExtensionListModel()
{
    m_rows.SetObserver(nullptr);
}

int CExtensionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.GetItemCount();
}

QVariant CExtensionListModel::data(const QModelIndex& index, int role) const
{
    const auto* row = m_rows.GetRow(index.row());
    if (!row)
        return QVariant();
    switch (role)
    {
    case Qt::DisplayRole:
        return QString::fromStdString(row->text.str());
    case Qt::DecorationRole:
        return ConsoleIcons::ExtensionTileIcon(row->image, row->data ? row->data->m_url : 0,
                                               row->data ? row->data->m_nDialNumber : 0,
                                               (row->state & ROW_STATE_OVERLAY_MASK) == ROW_STATE_OVERLAY_ONLINE);
    case Qt::ToolTipRole:
    {
        // The tooltip of the list shown now: the logic reads the rows of the current view.
        if (m_core.GetCurrentView() != m_nTabType && m_core.IsThreeTabLayout())
            return QVariant();
        QString text = QString::fromStdString(m_core.InfoTipExt(index.row()).str());
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case UrlRole:
        return row->data ? row->data->m_url : 0;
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

CLinesListModel::CLinesListModel(CPardovanceAttendantClientCore& core, QObject* parent)
    : QAbstractListModel(parent), m_core(core), m_rows(core.GetLinesList())
{
    m_rows.SetObserver(this);
}

CLinesListModel::~CLinesListModel()
{
    m_rows.SetObserver(nullptr);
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
        QString text = QString::fromStdString(m_core.ShowLineToolTips(index.row()).str());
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

// ---- Own calls.

CMyCallsModel::CMyCallsModel(CPardovanceAttendantClientCore& core, QObject* parent)
    : QAbstractTableModel(parent), m_rows(core.GetMyCallsList())
{
    m_rows.SetObserver(this);
}

CMyCallsModel::~CMyCallsModel()
{
    m_rows.SetObserver(nullptr);
}

int CMyCallsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.GetItemCount();
}

int CMyCallsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : CMyCallsRows::ColumnCount;
}

QVariant CMyCallsModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.row() >= m_rows.GetItemCount())
        return QVariant();
    if (role == Qt::DisplayRole)
        return QString::fromStdString(m_rows.GetItemText(index.row(), index.column()).str());
    if (role == Qt::BackgroundRole && index.row() == m_rows.GetSelectedRow())
        return QBrush(QColor(200, 214, 236));
    if (role == Qt::ForegroundRole)
        return QBrush(QColor(20, 20, 20));
    return QVariant();
}

QVariant CMyCallsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const titles[CMyCallsRows::ColumnCount] = {"Type", "Name", "Number", "Duration",
                                                                  "Status"};
    return section >= 0 && section < CMyCallsRows::ColumnCount ? QString(titles[section]) : QString();
}

void CMyCallsModel::OnRowsReset()
{
    beginResetModel();
    endResetModel();
}

void CMyCallsModel::OnRowInserted(int row)
{
    beginInsertRows(QModelIndex(), row, row);
    endInsertRows();
}

void CMyCallsModel::OnRowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, CMyCallsRows::ColumnCount - 1));
}

void CMyCallsModel::OnRowRemoved(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    endRemoveRows();
}
