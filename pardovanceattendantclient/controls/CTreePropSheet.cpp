/*
 * Runs a sheet of pages chosen from a tree, building each page's window only when it is first
 * shown. A tree row and a page share one index, and a tree click or a caller's SetActivePage ends
 * in the same switch, which the page being left can refuse. Edits on a page come back through its
 * SetModified and enable Apply. A button press goes through OnSheetButton, which asks the host
 * first; EndSheet then lets the created pages take or drop their values, destroys their windows
 * and ends the dialog.
 */
#include "CTreePropSheet.h"

#include "CColorButton.h"
#include "CPropertyPage.h"
#include "ConsoleLook.h"
#include "Logger.h"
#include "QwdTheme.h"
#include "UiText.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

CTreePropSheet::CTreePropSheet(const CString& caption, CWnd* pParent) : CDialog(0, pParent)
{
    setWindowTitle(ToQString(caption));
    // No system menu and no close box.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    ConsoleLook::PrepareDialog(this);

    m_pTree = new QTreeWidget;
    m_pTree->setObjectName("SheetTree");
    m_pTree->setHeaderHidden(true);
    m_pTree->setRootIsDecorated(false);
    m_pTree->setFixedWidth(190);
    m_pTree->setIndentation(8);
    m_pTree->setStyleSheet("QTreeWidget { background: rgb(255,255,255); border: 1px solid rgb(170,182,194); }"
                           "QTreeWidget::item { padding: 5px 4px; }"
                           "QTreeWidget::item:selected { background: rgb(47,102,144); color: white; }");
    // A refused change leaves m_nActive alone, so the selection is put back on the active row.
    // That raises this signal again, but the index then equals m_nActive and nothing more happens.
    QObject::connect(m_pTree, &QTreeWidget::currentItemChanged, this,
                     [this](QTreeWidgetItem* item)
                     {
                         if (!item)
                             return;
                         int index = m_pTree->indexOfTopLevelItem(item);
                         if (index != m_nActive && !SetActivePage(index) && m_nActive >= 0)
                             m_pTree->setCurrentItem(m_pTree->topLevelItem(m_nActive));
                     });

    m_pCaption = new QLabel;
    m_pCaption->setObjectName("SheetPageCaption");
    m_pCaption->setContentsMargins(12, 6, 12, 6);
    m_pCaption->setAutoFillBackground(true);
    QFont captionFont = m_pCaption->font();
    captionFont.setBold(true);
    // A 10-point font, for example, becomes 11.5 points.
    captionFont.setPointSizeF(captionFont.pointSizeF() * 1.15);
    m_pCaption->setFont(captionFont);
    m_pCaption->setStyleSheet("QLabel { color: white; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                              "stop:0 rgb(47,102,144), stop:1 rgb(120,160,190)); }");

    m_pStack = new QStackedWidget;
    m_pStack->setObjectName("SheetPages");

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    right->addWidget(m_pCaption);
    right->addWidget(m_pStack, 1);

    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    body->addWidget(m_pTree);
    body->addLayout(right, 1);

    auto* okButton = new CColorButton("OK");
    auto* cancelButton = new CColorButton("Cancel");
    auto* applyButton = new CColorButton("&Apply");
    for (CColorButton* button : {okButton, cancelButton, applyButton})
        button->SetConsoleColors();
    m_pOK = RegisterControl(IDOK, static_cast<QPushButton*>(okButton));
    m_pCancel = RegisterControl(IDCANCEL, static_cast<QPushButton*>(cancelButton));
    m_pApply = RegisterControl(ID_APPLY_NOW, static_cast<QPushButton*>(applyButton));
    QObject::connect(m_pOK, &QPushButton::clicked, this, [this] { OnSheetButton(IDOK); });
    QObject::connect(m_pCancel, &QPushButton::clicked, this, [this] { OnSheetButton(IDCANCEL); });
    QObject::connect(m_pApply, &QPushButton::clicked, this, [this] { OnSheetButton(ID_APPLY_NOW); });

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pOK);
    buttons->addWidget(m_pCancel);
    buttons->addWidget(m_pApply);

    // Giving the layout to the sheet also makes the sheet the parent of the widgets created above
    // without one, so they are deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(10);
    layout->addLayout(body, 1);
    layout->addWidget(line);
    layout->addLayout(buttons);
    resize(720, 500);
}

CTreePropSheet::~CTreePropSheet()
{
    // The pages belong to the caller: take them out of the stack before it goes.
    for (CPropertyPage* page : m_pages)
        if (page && page->parentWidget())
        {
            // Qt deletes the children a widget still has, so a page left in the stack would be
            // deleted here although its owner still holds it. Pages that went earlier read as null
            // and are skipped.
            page->hide();
            page->setParent(nullptr);
        }
}

void CTreePropSheet::SetAppWindow(QWidget* owner)
{
    // A top-level window of the normal kind with no transient parent is what a taskbar lists.
    m_bAppWindow = true;
    m_pAppWindowOwner = owner;
    // setParent hides a widget that is on screen, so this has to come before the sheet is shown.
    setParent(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
}

// The page and its tree row are appended together, which keeps the row number equal to the index
// in m_pages. The tree's signal and SetActivePage both depend on that.
void CTreePropSheet::AddPage(CPropertyPage* page)
{
    page->m_pSheet = this;
    m_pages.push_back(page);
    auto* item = new QTreeWidgetItem(m_pTree);
    item->setText(0, ToQString(page->GetCaption()));
}

// Gives null for an index out of range, which includes the -1 of "no active page", and also for a
// page that has been deleted since it was added.
CPropertyPage* CTreePropSheet::GetPage(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_pages.size()))
        return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

CPropertyPage* CTreePropSheet::GetActivePage() const
{
    return GetPage(m_nActive);
}

// The early return for a created page also keeps its controls from being connected a second time.
void CTreePropSheet::CreatePageWindow(CPropertyPage* page)
{
    if (page->IsPageCreated())
        return;
    if (m_pStack->indexOf(page) < 0)
        m_pStack->addWidget(page);
    page->Create(m_pStack);
    // Must follow Create: findChildren sees only the controls that exist at that moment.
    WatchPageEdits(page);
}

namespace
{
// Whether the person has used a control: a key, a click or the wheel reached it.
class CUserInputWatch : public QObject
{
public:
    // The watched control is the parent, so the watch is deleted with it. The flag is not cleared
    // again once it is set.
    explicit CUserInputWatch(QWidget* control) : QObject(control) { control->installEventFilter(this); }
    bool IsUsed() const { return m_bUsed; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::Wheel)
            m_bUsed = true;
        // False passes the event on, so the control still handles it.
        return false;
    }

private:
    bool m_bUsed = false;
};
} // namespace

void CTreePropSheet::WatchPageEdits(CPropertyPage* page)
{
    // What the user changes on a page (typing, ticking, turning a number) makes the sheet
    // modified, as a page's SetModified does; what the page sets itself does not. Lists that
    // change through dialogs of their own call SetModified themselves; a list of choices that only
    // shows values (the Communications Manager's addresses) changes nothing.
    auto modified = [page] { page->SetModified(TRUE); };
    // textEdited is not emitted for setText, so a page filling its own fields does not count as a
    // change.
    for (QLineEdit* edit : page->findChildren<QLineEdit*>())
        if (!qobject_cast<QAbstractSpinBox*>(edit->parentWidget())) // a number box is watched below
            QObject::connect(edit, &QLineEdit::textEdited, page, modified);
    // clicked is not emitted by setChecked either. Plain push buttons are left out because
    // pressing them changes no value on the page.
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
        if (button->isCheckable())
            QObject::connect(button, &QAbstractButton::clicked, page, modified);
    for (QSpinBox* spin : page->findChildren<QSpinBox*>())
    {
        // A number box tells no change of the person's from one of the page's: its value counts
        // once the person has used it (keys, wheel, arrows).
        auto* watch = new CUserInputWatch(spin);
        QObject::connect(spin, &QSpinBox::valueChanged, page,
                         [page, watch]
                         {
                             if (watch->IsUsed())
                                 page->SetModified(TRUE);
                         });
    }
}

void CTreePropSheet::OnPageModified()
{
    if (m_bShowApply && m_pApply)
        m_pApply->setEnabled(true);
}

// Looks up the index and uses the other overload. Pages not in the sheet give FALSE.
BOOL CTreePropSheet::SetActivePage(CPropertyPage* page)
{
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].data() == page)
            return SetActivePage(static_cast<int>(i));
    return FALSE;
}

BOOL CTreePropSheet::SetActivePage(int index)
{
    CPropertyPage* page = GetPage(index);
    if (!page)
        return FALSE;
    if (!IsWindowCreated())
    {
        // Before the window exists the choice is only remembered; OnInitDialog opens that page.
        m_nInitialActive = index;
        return TRUE;
    }
    if (index == m_nActive)
        return TRUE;
    if (CPropertyPage* old = GetActivePage())
    {
        // Asked before anything is changed or created, so a refusal leaves the old page fully in
        // place.
        if (!old->OnKillActive())
            return FALSE;
    }
    CreatePageWindow(page);
    // Set before the tree's selection is moved below: the signal this raises then finds its index
    // already active and does not start a second switch.
    m_nActive = index;
    m_pStack->setCurrentWidget(page);
    m_pCaption->setText(ToQString(page->GetCaption()));
    if (m_pTree->currentItem() != m_pTree->topLevelItem(index))
        m_pTree->setCurrentItem(m_pTree->topLevelItem(index));
    page->OnSetActive();
    return TRUE;
}

BOOL CTreePropSheet::OnInitDialog()
{
    PV_TRACE("CTreePropSheet::OnInitDialog");
    CDialog::OnInitDialog();
    m_pApply->setVisible(m_bShowApply);
    // Done before the first page is created, so a page that marks itself modified while being set
    // up keeps Apply enabled.
    m_pApply->setEnabled(false);
    // With no page active, the call below neither asks an old page to leave nor takes page 0 for
    // one already shown.
    m_nActive = -1;
    SetActivePage(m_nInitialActive);
    return TRUE;
}

// The flag and the Begin/End depth are two separate reasons for the wait cursor; it goes only when
// both have ended.
void CTreePropSheet::SetShowWaitCursor(bool bShow)
{
    m_bShowWaitCursor = bShow;
    if (bShow)
        setCursor(Qt::WaitCursor);
    else if (m_nWaitCursorDepth == 0)
        unsetCursor();
}

void CTreePropSheet::BeginWaitCursor()
{
    ++m_nWaitCursorDepth;
    setCursor(Qt::WaitCursor);
}

// After two Begins, the first End leaves a depth of 1 and the cursor stays; the second brings it
// to 0 and removes it unless m_bShowWaitCursor is set. An End without a Begin cannot take the
// depth below 0.
void CTreePropSheet::EndWaitCursor()
{
    if (m_nWaitCursorDepth > 0)
        --m_nWaitCursorDepth;
    if (m_nWaitCursorDepth == 0 && !m_bShowWaitCursor)
        unsetCursor();
}

void CTreePropSheet::EnableApplyButton(BOOL bEnable)
{
    if (m_pApply)
        m_pApply->setEnabled(bEnable != FALSE);
}

QPushButton* CTreePropSheet::GetButton(int nID) const
{
    return qobject_cast<QPushButton*>(GetDlgItem(nID));
}

bool CTreePropSheet::OnSheetButton(int nID)
{
    PV_TRACE("CTreePropSheet::OnSheetButton");
    switch (nID)
    {
    case IDOK:
        if (m_bAppWindow)
        {
            // Cleared at once, so a further press of OK skips this step.
            m_bAppWindow = false;
            if (m_pAppWindowOwner && windowHandle())
            {
                // Called for its effect: winId makes Qt create the native window, without which
                // the owner's windowHandle could be null.
                m_pAppWindowOwner->winId();
                windowHandle()->setTransientParent(m_pAppWindowOwner->windowHandle());
            }
        }
        if (m_bOptionsValidationError)
        {
            if (m_pHost)
                m_pHost->PostOptionsValidationError(m_nOptionsValidationError);
            return true;
        }
        // True means the host has taken over the closing, so the sheet stays open until the host
        // calls EndSheet.
        if (m_pHost && m_pHost->HandlePropSheetClose(true))
            return true;
        EndSheet(IDOK);
        return false;
    case ID_APPLY_NOW:
        if (m_bOptionsValidationError)
        {
            if (m_pHost)
                m_pHost->PostOptionsValidationError(m_nOptionsValidationError);
            return true;
        }
        if (m_pHost)
        {
            // The values must be in the options before the host is told that Apply was pressed.
            // The button is not disabled here; EnableApplyButton does that.
            m_pHost->UpdateServerOptionsPagesData();
            m_pHost->PostPropSheetApplyPressed();
        }
        return true;
    case IDCANCEL:
        // Cancel does not look at the validation error, so an invalid value does not block it.
        if (m_pHost && m_pHost->HandlePropSheetClose(false))
            return true;
        EndSheet(IDCANCEL);
        return false;
    default:
        return false;
    }
}

void CTreePropSheet::EndSheet(int nResult)
{
    if (nResult == IDOK)
    {
        // Only the active page is asked, as the others agreed when they were left. A refusal
        // returns before any OnOK, so no page has taken its values yet.
        if (CPropertyPage* active = GetActivePage(); active && !active->OnKillActive())
            return;
        for (CPropertyPage* page : m_pages)
            if (page && page->IsPageCreated())
                page->OnOK();
    }
    else
    {
        for (CPropertyPage* page : m_pages)
            if (page && page->IsPageCreated())
                page->OnCancel();
    }
    // A loop of its own, so that all the created pages have handled OK or Cancel before the first
    // window is destroyed.
    for (CPropertyPage* page : m_pages)
        if (page && page->IsPageCreated())
        {
            page->OnDestroy();
            page->DestroyWindow();
        }
    m_nActive = -1;
    EndDialog(nResult);
}

void CTreePropSheet::keyPressEvent(QKeyEvent* event)
{
    switch (event->key())
    {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepting the key stops Qt from passing it on to the parent widget. Other keys go
        // directly to QWidget, past any key handling in CDialog.
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void CTreePropSheet::closeEvent(QCloseEvent* event)
{
    // An ignored close event leaves the window open, so a close request from the window manager,
    // such as Alt+F4, has no effect.
    event->ignore();
}
