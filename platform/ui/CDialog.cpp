#include "CDialog.h"

#include "UiText.h"
#include "WindowPlacement.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace
{
QPointer<QWidget> g_mainWindow;

// Enter on a push or tool button that has the focus clicks it, as Space does; the key never
// reaches the dialog's OnOK. A key held down clicks once.
class CEnterClicksButton : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool bEnter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!bEnter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->isEnabled())
            return false;
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

QObject* EnterClicksButton()
{
    static CEnterClicksButton filter;
    return &filter;
}
} // namespace

void AfxSetMainWnd(QWidget* window)
{
    g_mainWindow = window;
}

QWidget* AfxGetMainWnd()
{
    return g_mainWindow.data();
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParent) : QDialog(pParent), m_nIDTemplate(nIDTemplate)
{
}

CDialog::~CDialog()
{
    DestroyWindowHandle();
}

bool CDialog::CreateWindowHandle()
{
    if (m_hWnd)
        return false;
    m_hWnd = RegisterGuiWindow([this](UINT message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
    });
    m_bEnding = false;
    m_nResult = -1;
    return m_hWnd != nullptr;
}

void CDialog::DestroyWindowHandle()
{
    for (auto& [id, timer] : m_timers)
        delete timer;
    m_timers.clear();
    if (m_hWnd)
    {
        UnregisterGuiWindow(m_hWnd);
        m_hWnd = nullptr;
    }
}

void CDialog::PrepareButtons()
{
    // No push button is the dialog's default: Enter on a button clicks that button, Enter
    // anywhere else runs OnOK.
    for (QPushButton* button : findChildren<QPushButton*>())
    {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        if (qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button))
            button->installEventFilter(EnterClicksButton());
}

void CDialog::SetThreadWindow(bool bThreadWindow)
{
    m_bThreadWindow = bThreadWindow;
}

QWidget* CDialog::AttachToOwner(bool bModal)
{
    if (QWidget* parent = parentWidget())
        return parent->window();
    QWidget* owner = AfxGetMainWnd();
    // A thread's window has no owner among the GUI thread's windows: an owner would hand it the
    // owner's blocking by any window-modal run over that owner.
    const bool bOwned = owner && owner != this && !m_bThreadWindow && owner->isVisible() &&
                        !owner->isMinimized() && (bModal || windowType() == Qt::Dialog);
    winId(); // the native window, which carries the owner to the window manager
    QWindow* window = windowHandle();
    if (!window)
        return nullptr;
    if (!bOwned)
    {
        window->setTransientParent(nullptr);
        return nullptr;
    }
    owner->winId();
    window->setTransientParent(owner->windowHandle());
    return owner;
}

INT_PTR CDialog::DoModal()
{
    if (!CreateWindowHandle())
        return -1;
    m_bModal = true;
    PrepareButtons();
    const bool bMainWindow = this == AfxGetMainWnd();
    OnInitDialog();
    if (m_hWnd && !m_bEnding)
    {
        // The main window blocks no other window; any other modal run blocks only its owner and
        // the owner's owners, and one without an owner nothing but itself: never the whole
        // program, so that a thread's window beside it keeps its input.
        // (After OnInitDialog: a change of the window's flags there makes its native window anew.)
        if (bMainWindow)
            setWindowModality(Qt::NonModal);
        else
        {
            AttachToOwner(true);
            setWindowModality(Qt::WindowModal);
        }
        if (bMainWindow)
        {
            QEventLoop loop;
            m_pRunLoop = &loop;
            show();
            if (!m_bEnding)
                loop.exec(QEventLoop::DialogExec);
            m_pRunLoop = nullptr;
        }
        else
        {
            exec();
        }
    }
    INT_PTR result = m_nResult;
    DestroyWindowHandle();
    m_bModal = false;
    return result;
}

BOOL CDialog::Create(CWnd* pParent)
{
    if (pParent && pParent != parentWidget())
        setParent(pParent, windowFlags());
    if (!CreateWindowHandle())
        return FALSE;
    m_bModal = false;
    PrepareButtons();
    OnInitDialog();
    if (m_hWnd && !m_bEnding)
    {
        setWindowModality(Qt::NonModal);
        AttachToOwner(false);
        show();
    }
    return TRUE;
}

void CDialog::EndDialog(int nResult)
{
    if (!m_hWnd || m_bEnding)
        return;
    m_bEnding = true;
    m_nResult = nResult;
    setResult(nResult);
    // Hiding leaves a running exec(); the window is not closed, so no close logic of the
    // application runs for it.
    hide();
    if (m_pRunLoop)
        m_pRunLoop->quit();
    if (!m_bModal)
    {
        DestroyWindowHandle();
        if (m_endHandler)
        {
            auto handler = m_endHandler;
            handler(nResult);
        }
    }
}

BOOL CDialog::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    m_bEnding = true;
    m_nResult = -1;
    setResult(-1);
    hide();
    if (m_pRunLoop)
        m_pRunLoop->quit();
    if (!m_bModal)
        DestroyWindowHandle();
    return TRUE;
}

void CDialog::SetEndHandler(std::function<void(INT_PTR result)> handler)
{
    m_endHandler = std::move(handler);
}

BOOL CDialog::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

LRESULT CDialog::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

UINT_PTR CDialog::SetTimer(UINT_PTR nIDEvent, UINT nElapse)
{
    if (!m_hWnd)
        return 0;
    QTimer*& timer = m_timers[nIDEvent];
    if (!timer)
    {
        timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [this, nIDEvent] {
            if (m_hWnd)
                OnTimer(nIDEvent);
        });
    }
    timer->start(static_cast<int>(nElapse));
    return nIDEvent;
}

BOOL CDialog::KillTimer(UINT_PTR nIDEvent)
{
    auto it = m_timers.find(nIDEvent);
    if (it == m_timers.end())
        return FALSE;
    // The timer may be the sender of the running OnTimer: delete it later.
    it->second->stop();
    it->second->deleteLater();
    m_timers.erase(it);
    return TRUE;
}

bool CDialog::IsTimerRunning(UINT_PTR nIDEvent) const
{
    auto it = m_timers.find(nIDEvent);
    return it != m_timers.end() && it->second->isActive();
}

void CDialog::SetWindowText(const CString& text)
{
    setWindowTitle(ToQString(text));
}

CString CDialog::GetWindowText() const
{
    return FromQString(windowTitle());
}

void CDialog::RegisterControlWidget(int nID, QWidget* control)
{
    m_controls[nID] = control;
    if (control && control->objectName().isEmpty())
        control->setObjectName(QString::number(nID));
}

QWidget* CDialog::GetDlgItem(int nID) const
{
    auto it = m_controls.find(nID);
    return it == m_controls.end() ? nullptr : it->second;
}

CString CDialog::GetDlgItemText(int nID) const
{
    QWidget* item = GetDlgItem(nID);
    if (auto* edit = qobject_cast<QLineEdit*>(item))
        return FromQString(edit->text());
    if (auto* label = qobject_cast<QLabel*>(item))
        return FromQString(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(item))
        return FromQString(button->text());
    return item ? FromQString(item->windowTitle()) : CString();
}

void CDialog::SetDlgItemText(int nID, const CString& text)
{
    QWidget* item = GetDlgItem(nID);
    if (auto* edit = qobject_cast<QLineEdit*>(item))
        edit->setText(ToQString(text));
    else if (auto* label = qobject_cast<QLabel*>(item))
        label->setText(ToQString(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(item))
        button->setText(ToQString(text));
    else if (item)
        item->setWindowTitle(ToQString(text));
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    return DoDataExchange(bSaveAndValidate != FALSE) ? TRUE : FALSE;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    auto it = m_messageMap.find(message);
    if (it == m_messageMap.end())
        return 0;
    auto handler = it->second; // a handler may change the table
    return handler(wParam, lParam);
}

void CDialog::OnCommand(int nID)
{
    if (nID == IDOK)
        OnOK();
    else if (nID == IDCANCEL)
        OnCancel();
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnTimer(UINT_PTR)
{
}

bool CDialog::DoDataExchange(bool)
{
    return true;
}

void CDialog::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier)
    {
        switch (event->key())
        {
        case Qt::Key_Escape:
            OnCommand(IDCANCEL);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OnCommand(IDOK);
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void CDialog::showEvent(QShowEvent* event)
{
    // Every window but the main one opens over the window it belongs to, whatever runs it: a
    // window of a UI thread has no owner among the GUI thread's windows, yet it belongs to the
    // console as much as a message box does. A window that placed itself (a move in OnInitDialog)
    // keeps its place; a dialog used as a page inside another window is not a window of its own.
    QWidget* over = nullptr;
    if (isWindow() && !event->spontaneous() && !testAttribute(Qt::WA_Moved) && this != AfxGetMainWnd())
        over = WindowToStandOver(parentWidget() ? parentWidget() : AfxGetMainWnd());
    if (!over || over == this)
    {
        // Nothing to stand over: the toolkit's place (the middle of the screen).
        QDialog::showEvent(event);
        return;
    }
    const Qt::WindowStates state = windowState();
    PlaceOver(this, over);
    setAttribute(Qt::WA_Moved, false); // placed for this showing only: the next one places it anew
    if (state != windowState())
        setWindowState(state);
}

void CDialog::closeEvent(QCloseEvent* event)
{
    // The close box is the cancel command; the dialog decides whether it ends.
    event->ignore();
    OnCommand(IDCANCEL);
}

void CDialog::accept()
{
    OnCommand(IDOK);
}

void CDialog::reject()
{
    OnCommand(IDCANCEL);
}
