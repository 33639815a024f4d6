// The lines panel of the main window: the telephone lines list (one cell per line of the PBX)
// with its minimize and maximize buttons, shown or collapsed by the hidden "Show Phone Lines"
// check box the menu and the buttons switch. The window lays the panel out again when it opens
// or closes.
#pragma once

#include "MainWindowShell.h"

#include <QObject>

class CLinesListModel;
class CConsoleModel;
class QAbstractItemView;
class QCheckBox;
class QWidget;

class CLinesPanel : public QObject
{
public:
    CLinesPanel(IShellControls& controls, IShellLayout& layout, CConsoleModel& model);
    ~CLinesPanel() override;

    // The panel's controls; the window registers them by their ids.
    QCheckBox* CreateLinesCheck(QWidget* parent);
    QAbstractItemView* CreateLinesList();
    // The list goes before its model: the window deletes its controls, then this.
    void ForgetLists();

    QCheckBox* GetLinesCheck() const { return m_pLinesCheck; }
    bool AreLinesShown() const;
    // Shows the list and the button of the panel's state.
    void CheckShowLines();
    void OnCheckTelephoneLines();
    void OnTelLinesMax();
    void OnTelLinesMin();
    void OnMenuViewPhoneLines();
    // Whether the panel is open is a setting the logic keeps.
    void ReadConfiguration();
    void StoreWindowSettings();

private:
    void RunLinesCommand(int command);

    IShellControls& m_controls;
    IShellLayout& m_layout;
    CConsoleModel& m_model;
    QCheckBox* m_pLinesCheck = nullptr;
    CLinesListModel* m_pLinesModel = nullptr;
};
