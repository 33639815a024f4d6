/*
 * Keeps the address-book entries in a vector and serves them to a Qt list view, one row per
 * element. Populate and Clear replace the whole content inside a model reset, and data answers
 * from the vector by role. A row number therefore means nothing across a refill, so callers turn
 * it into a row id with RowIdAt. ForgetRow leaves the row in place and only blanks its id.
 */
#include "CAddressBookModel.h"

#include "UiText.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace
{
// The address-book picture: a small card with a dial pad mark.
QPixmap AddressBookPicture()
{
    // Drawn once, on the first call, and then shared by the rows; a QPixmap needs the GUI
    // application to exist by then.
    static const QPixmap picture = []
    {
        QPixmap pixmap(24, 24);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, 0, 24);
        gradient.setColorAt(0, QColor(250, 236, 190));
        gradient.setColorAt(1, QColor(222, 186, 110));
        painter.setPen(QPen(QColor(140, 104, 40), 1));
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(3.5, 1.5, 17, 21), 2, 2);
        painter.setBrush(QColor(120, 86, 30));
        painter.setPen(Qt::NoPen);
        // Nine dots, their centres at 8, 12 and 16 in both directions.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                painter.drawEllipse(QPointF(8 + 4 * column, 8 + 4 * row), 1.2, 1.2);
        return pixmap;
    }();
    return picture;
}
} // namespace

CAddressBookModel::CAddressBookModel(QObject* parent) : QAbstractListModel(parent)
{
}

void CAddressBookModel::Populate(std::vector<AddressBookEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

void CAddressBookModel::Clear()
{
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

int CAddressBookModel::RowIdAt(int row) const
{
    return row >= 0 && row < static_cast<int>(m_entries.size()) ? m_entries[row].getRowId() : -1;
}

void CAddressBookModel::ForgetRow(int row)
{
    // No dataChanged is sent: name and number stay on show, while RowIdAt now gives -1 for this
    // row.
    if (row >= 0 && row < static_cast<int>(m_entries.size()))
        m_entries[row].setRowId(-1);
}

int CAddressBookModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant CAddressBookModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_entries.size()))
        return QVariant();
    const AddressBookEntry& entry = m_entries[index.row()];
    switch (role)
    {
    case Qt::DisplayRole:
        return ToQString(entry.getName()) + "\n" + ToQString(entry.getNumber());
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return ToolTip(entry);
    case Qt::DecorationRole:
        return AddressBookPicture();
    case RowIdRole:
        return entry.getRowId();
    default:
        return QVariant();
    }
}

QString CAddressBookModel::ToolTip(const AddressBookEntry& entry)
{
    return ToQString(entry.getName()) + " " + ToQString(entry.getNumber());
}
