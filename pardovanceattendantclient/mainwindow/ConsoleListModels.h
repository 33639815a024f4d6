// Qt item models over the rows of the main window's logic: the extension lists of the tabs and the
// lines list (the list of own calls is a MyCallsList over its rows). Each follows its rows through
// their observer, so the views show what the model holds and nothing else.
#pragma once

#include "ConsoleModel.h"
#include "RowList.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>

// Resets, inserts and removals arrive after the rows have changed; the models pass them on at once.
class CExtensionListModel : public QAbstractListModel, public IRowListObserver
{
public:
    // The URL id of a row, for the window's own use.
    static constexpr int UrlRole = Qt::UserRole + 1;

    CExtensionListModel(CConsoleModel& model, int tabType, QObject* parent = nullptr);
    ~CExtensionListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void OnRowsReset() override;
    void OnRowInserted(int row) override;
    void OnRowChanged(int row) override;
    void OnRowRemoved(int row) override;

private:
    CConsoleModel& m_model;
    const CRowList& m_rows;
    int m_nTabType;
};

class CLinesListModel : public QAbstractListModel, public IRowListObserver
{
public:
    CLinesListModel(CConsoleModel& model, QObject* parent = nullptr);
    ~CLinesListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void OnRowsReset() override;
    void OnRowInserted(int row) override;
    void OnRowChanged(int row) override;
    void OnRowRemoved(int row) override;

private:
    CConsoleModel& m_model;
    const CRowList& m_rows;
};
