// The rows of the address-book list: one per entry of the user's address book, in the order the
// store gives them (by name or by number). A row shows the entry's name over its number with the
// address-book picture, tells "name number" as its tooltip, and keeps the entry's row id.
#pragma once

#include "AddressBookEntry.h"

#include <QAbstractListModel>

#include <vector>

class CAddressBookModel : public QAbstractListModel
{
public:
    // The row id of a row's entry.
    static constexpr int RowIdRole = Qt::UserRole + 1;

    explicit CAddressBookModel(QObject* parent = nullptr);

    // Refills the rows with the entries of the user's database, in the order given.
    void Populate(std::vector<AddressBookEntry> entries);
    void Clear();
    // The row id of the row (-1 for none); the entry is marked gone until the next refill.
    int RowIdAt(int row) const;
    void ForgetRow(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The tooltip of an entry: its name, a blank and its number.
    static QString ToolTip(const AddressBookEntry& entry);

private:
    std::vector<AddressBookEntry> m_entries;
};
