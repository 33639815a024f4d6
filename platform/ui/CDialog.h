// The dialog base on Qt Widgets.
//
// DoModal runs the dialog modally and returns the result given to EndDialog; Create shows it
// modeless. A window shown without a parent belongs to the application's main window while that is
// on the screen: a modal run blocks only that owner (window-modal; a run without an owner blocks
// nothing but itself, never the whole program), and a modeless dialog stands over it, as the
// window manager keeps a transient window above its owner. The main window itself runs as a normal
// top-level window that blocks nothing. A window of a UI thread (SetThreadWindow) belongs to no
// window of the GUI thread, as a dialog of a thread of its own is nobody's owned window: no modal
// run of another window blocks its input, and it stands over the program's other windows as a
// transient of the program's whole group. Every showing opens centred over the window it stands
// over (WindowPlacement.h): its parent's window, else the main window while that is on screen, else
// the window the person works in; a dialog that placed itself in OnInitDialog stays there. Each showing gets a window handle (GetSafeHwnd) and runs OnInitDialog before the
// window appears. Enter on a push or tool button that has the focus clicks that button, as Space
// does; Enter elsewhere runs OnOK, and Escape or the close box OnCancel, whose defaults end the
// dialog with IDOK and IDCANCEL. Timers are set and killed by id and arrive in OnTimer; window
// messages posted or sent to the handle (PostMessage, SendMessage) reach the handlers of the
// dialog's message table on the GUI thread. Controls are registered with their ids and found again
// with GetDlgItem.
#pragma once

#include "CString.h"
#include "UiTypes.h"
#include "WindowMessages.h"

#include <QDialog>

#include <functional>
#include <map>
#include <unordered_map>

class QEventLoop;
class QTimer;

// The application's main window: the owner of the windows shown without a parent. Null when
// none is set.
void AfxSetMainWnd(QWidget* window);
QWidget* AfxGetMainWnd();

class CDialog : public QDialog
{
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParent = nullptr);
    ~CDialog() override;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Creates the window, runs OnInitDialog, shows the window modally and returns the result that
    // ended it (-1 when it could not be shown).
    virtual INT_PTR DoModal();
    // Creates the window, runs OnInitDialog and shows it modeless; the end handler learns the result.
    virtual BOOL Create(CWnd* pParent = nullptr);
    // Ends the window without a result (result -1) and without running the end handler.
    BOOL DestroyWindow();
    // Ends the dialog with the result: leaves DoModal, or hides a modeless window and runs its end
    // handler. Does nothing when the window does not exist.
    void EndDialog(int nResult);

    // Before the window is shown: true makes it a window of a UI thread (see above).
    void SetThreadWindow(bool bThreadWindow);
    bool IsThreadWindow() const { return m_bThreadWindow; }

    // The handler run once when a modeless showing ends, with the result.
    void SetEndHandler(std::function<void(INT_PTR result)> handler);

    HWND GetSafeHwnd() const { return m_hWnd; }
    UINT GetTemplateID() const { return m_nIDTemplate; }
    // True from the creation of the window until it has ended.
    bool IsWindowCreated() const { return m_hWnd != nullptr; }
    // The result of the last showing (-1 before any).
    INT_PTR GetResult() const { return m_nResult; }

    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Starts (or restarts) timer nIDEvent with the period in milliseconds; returns the id, or 0
    // when the window does not exist.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse);
    BOOL KillTimer(UINT_PTR nIDEvent);
    bool IsTimerRunning(UINT_PTR nIDEvent) const;

    void SetWindowText(const CString& text);
    CString GetWindowText() const;

    // The control registered under the id, or null.
    QWidget* GetDlgItem(int nID) const;
    CString GetDlgItemText(int nID) const;
    void SetDlgItemText(int nID, const CString& text);

    // Moves data between the members and the controls (DoDataExchange); false when a value was
    // refused while saving.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Runs the message's handler from the message table; 0 when it has none.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Runs the command of a button id as the dialog manager does: IDOK runs OnOK, IDCANCEL OnCancel.
    void OnCommand(int nID);

protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnTimer(UINT_PTR nIDEvent);
    virtual bool DoDataExchange(bool bSaveAndValidate);

    // Gives a control its id (also its object name, so that tests can find it).
    template <class W> W* RegisterControl(int nID, W* control)
    {
        RegisterControlWidget(nID, control);
        return control;
    }

    // Adds a handler to the message table.
    template <class T> void AddMessageHandler(UINT message, LRESULT (T::*handler)(WPARAM, LPARAM))
    {
        T* self = static_cast<T*>(this);
        m_messageMap[message] = [self, handler](WPARAM w, LPARAM l) { return (self->*handler)(w, l); };
    }
    void AddMessageHandler(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler)
    {
        m_messageMap[message] = std::move(handler);
    }

    // Gives the window the owner it stands over: the parent's window, else the application's main
    // window while it is shown (for a modeless window only when bModal is false and the window is a
    // dialog; normal top-level windows stay independent). Returns the owner, or null.
    QWidget* AttachToOwner(bool bModal);

    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void accept() override;
    void reject() override;

private:
    void RegisterControlWidget(int nID, QWidget* control);
    bool CreateWindowHandle();
    void DestroyWindowHandle();
    void PrepareButtons();

    UINT m_nIDTemplate;
    HWND m_hWnd = nullptr;
    INT_PTR m_nResult = -1;
    bool m_bModal = false;
    bool m_bThreadWindow = false;
    QEventLoop* m_pRunLoop = nullptr; // the main window's own run
    bool m_bEnding = false;
    std::function<void(INT_PTR)> m_endHandler;
    std::unordered_map<UINT, std::function<LRESULT(WPARAM, LPARAM)>> m_messageMap;
    std::map<UINT_PTR, QTimer*> m_timers;
    std::map<int, QWidget*> m_controls;
};
