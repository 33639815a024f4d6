/*
 * Drives dialogs, UI threads, message boxes and small controls through running Qt event loops and
 * checks what they report. DoModal blocks, so a test queues its steps with a zero-delay timer
 * beforehand; they run inside the dialog's own loop and have to end it, or DoModal does not
 * return. CProbeDialog records the callbacks, CPromptThread shows such a dialog for a CWinThread,
 * and CBlockWatch follows modal blocking. The main window, the message box hook and the string
 * table chain outlive a single call, so the tests that set them also clear them.
 */
#include "CAnimateCtrl.h"
#include "ChildWatch.h"
#include "Process.h"
#include "QtTestApplication.h"
#include "TestRoot.h"
#include "CColorButton.h"
#include "CDialog.h"
#include "CMessageBoxDialog.h"
#include "CSecureEdit.h"
#include "CWinThread.h"
#include "StringTable.h"
#include "WindowMessages.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>


#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <atomic>
#include <thread>

namespace
{
constexpr UINT WM_APP_PING = WM_APP + 7;
constexpr UINT WM_APP_END = WM_APP + 8;

// A dialog that records what the base calls.
class CProbeDialog : public CDialog
{
public:
    CProbeDialog() : CDialog(4711)
    {
        AddMessageHandler(WM_APP_PING, &CProbeDialog::OnPing);
        // The WPARAM becomes the dialog's result, which lets another thread end the dialog with a
        // posted message instead of calling EndDialog itself.
        AddMessageHandler(WM_APP_END, [this](WPARAM w, LPARAM) {
            EndDialog(static_cast<int>(w));
            return LRESULT(0);
        });
        auto* ok = RegisterControl(IDOK, new QPushButton("OK", this));
        QObject::connect(ok, &QPushButton::clicked, this, [this] { OnCommand(IDOK); });
    }
    // Returns twice the WPARAM so that a sender can tell the handler's own result came back: 21
    // gives 42.
    LRESULT OnPing(WPARAM wParam, LPARAM lParam)
    {
        pings.push_back({wParam, lParam});
        // Once false it stays false, so a single call on a wrong thread is still visible after the
        // run.
        onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        return static_cast<LRESULT>(wParam * 2);
    }

    int inits = 0;
    std::vector<std::pair<WPARAM, LPARAM>> pings;
    std::vector<UINT_PTR> timers;
    bool onGuiThread = true;
    std::function<void()> onInit;

protected:
    BOOL OnInitDialog() override
    {
        ++inits;
        if (onInit)
            onInit();
        return TRUE;
    }
    // Timer 2 kills itself in its first call and the fourth call of any timer ends the run. With
    // timers 2 and 3 running, the list therefore ends up with one 2 and three 3s.
    void OnTimer(UINT_PTR id) override
    {
        timers.push_back(id);
        if (id == 2)
            KillTimer(2);
        if (timers.size() >= 4)
            EndDialog(IDRETRY);
    }
};
} // namespace

TEST(CDialog, ModalLifeCycleAndWindowHandle)
{
    CProbeDialog dlg;
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr) << "no window before it is shown";
    EXPECT_EQ(dlg.GetTemplateID(), 4711u);
    // Kept outside the callback so that the handle can be tried again after the window is gone.
    HWND shown = nullptr;
    QTimer::singleShot(0, [&] {
        shown = dlg.GetSafeHwnd();
        EXPECT_TRUE(IsWindow(shown));
        EXPECT_TRUE(dlg.isVisible());
        dlg.EndDialog(IDABORT);
        dlg.EndDialog(IDOK); // the first end counts
    });
    EXPECT_EQ(dlg.DoModal(), IDABORT);
    EXPECT_EQ(dlg.inits, 1);
    EXPECT_FALSE(IsWindow(shown)) << "the handle ends with the window";
    // Posting to a handle whose window has ended reports failure, so a late sender learns that its
    // message went nowhere.
    EXPECT_FALSE(PostMessage(shown, WM_APP_PING, 1, 0));
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);

    // Shown again: OnInitDialog again, a new handle; a dialog may end itself while it opens.
    dlg.onInit = [&] { dlg.EndDialog(IDNO); };
    EXPECT_EQ(dlg.DoModal(), IDNO);
    EXPECT_EQ(dlg.inits, 2);
}

TEST(CDialog, TheMainWindowBlocksNothingAndWindowsBesideItStandOverIt)
{
    // The main window runs as a normal window that blocks nothing; a modeless dialog shown while
    // it is up is transient for it; a modal run blocks its owner, never the whole program.
    CProbeDialog main;
    main.setWindowFlags(Qt::Window);
    CProbeDialog beside;
    CProbeDialog modal;
    CProbeDialog lone; // shown while the main window is not up: it has no owner
    AfxSetMainWnd(&main);
    // These start at values the checks below reject, so a callback that never ran cannot pass for
    // a good result.
    Qt::WindowModality mainModality = Qt::ApplicationModal;
    Qt::WindowModality modalModality = Qt::NonModal;
    QWindow* besideOwner = nullptr;
    QWindow* modalOwner = nullptr;
    QTimer::singleShot(0, [&] {
        mainModality = main.windowModality();
        beside.Create();
        besideOwner = beside.windowHandle() ? beside.windowHandle()->transientParent() : nullptr;
        // Queued before modal.DoModal(), so it fires in the modal loop while the dialog is up. The
        // outer callback stays inside DoModal until this one ends the dialog.
        QTimer::singleShot(0, [&] {
            modalModality = modal.windowModality();
            modalOwner = modal.windowHandle() ? modal.windowHandle()->transientParent() : nullptr;
            modal.EndDialog(IDOK);
        });
        modal.DoModal();
        beside.DestroyWindow();
        main.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    EXPECT_EQ(mainModality, Qt::NonModal);
    EXPECT_EQ(besideOwner, main.windowHandle());
    EXPECT_EQ(modalModality, Qt::WindowModal);
    EXPECT_EQ(modalOwner, main.windowHandle());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // AfxSetMainWnd still names main here, but its run is over. A registered main window that is
    // not up must not become the owner.
    lone.Create();
    EXPECT_EQ(lone.windowHandle()->transientParent(), nullptr);
    lone.DestroyWindow();
    // Clears the pointer before main goes out of scope, as later tests would otherwise find a
    // destroyed window.
    AfxSetMainWnd(nullptr);
}

namespace
{
// Whether the toolkit's modal blocking holds a window now, as its window events tell.
class CBlockWatch : public QObject
{
public:
    explicit CBlockWatch(QWidget& widget)
    {
        // Asking for winId makes Qt create the native window; before that windowHandle() can be
        // null and there would be nothing to filter.
        widget.winId();
        widget.windowHandle()->installEventFilter(this);
    }
    bool blocked = false;
    // Catches a block that came and went between two looks at the flag.
    int timesBlocked = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowBlocked)
        {
            blocked = true;
            ++timesBlocked;
        }
        else if (event->type() == QEvent::WindowUnblocked)
            blocked = false;
        // False passes the event on, so watching a window does not change how it behaves.
        return false;
    }
};

// A UI thread with one prompt, as the console's dialog threads have.
class CPromptThread : public CWinThread
{
public:
    // A member, so a test can inspect the prompt from outside while it is up. It is constructed
    // together with the thread object, in these tests on the GUI thread, where Qt widgets have to
    // live.
    CProbeDialog prompt;

protected:
    BOOL InitInstance() override
    {
        RunDialog(prompt, nullptr);
        return TRUE;
    }
};
} // namespace

TEST(CWinThread, AThreadsWindowTakesInputWhateverTheGuiThreadRunsModally)
{
    // The prompt of a UI thread is up; the GUI thread then runs a dialog modally over the main
    // window, and within it one without an owner. Neither blocks the prompt, as a dialog of a
    // thread of its own is nobody's owned window; the run over the main window blocks the main
    // window, the run without an owner nothing but itself.
    CProbeDialog main;
    main.setWindowFlags(Qt::Window);
    AfxSetMainWnd(&main);
    auto thread = std::make_shared<CPromptThread>();
    // Each flag starts at the opposite of what is expected, and the count at -1, so steps that
    // were skipped show up as failures.
    bool promptOwned = true, mainBlockedByModal = false, promptBlockedByModal = true, promptBlockedByLone = true;
    int promptTimesBlocked = -1;
    QTimer::singleShot(0, [&] {
        ASSERT_EQ(thread->ResumeThread(), 1u);
        // No events are pumped in between: the prompt has to be on screen by the time ResumeThread
        // returns, and the lines below rely on its window handle.
        ASSERT_TRUE(thread->prompt.isVisible());
        promptOwned = thread->prompt.windowHandle()->transientParent() != nullptr;
        CBlockWatch promptWatch(thread->prompt);
        CBlockWatch mainWatch(main);
        CProbeDialog modal; // window-modal over the main window
        // Three loops nest from here: main's, then modal's, then lone's. Each inner step is queued
        // before the DoModal whose loop is to run it, and each loop has to end before the one
        // around it can continue.
        QTimer::singleShot(0, [&] {
            mainBlockedByModal = mainWatch.blocked;
            promptBlockedByModal = promptWatch.blocked;
            CProbeDialog lone; // run while no main window owns it
            // With no main window registered, lone finds no owner. The pointer is put back as soon
            // as its run is over, while modal is still up.
            AfxSetMainWnd(nullptr);
            QTimer::singleShot(0, [&] {
                promptBlockedByLone = promptWatch.blocked;
                lone.EndDialog(IDOK);
            });
            lone.DoModal();
            AfxSetMainWnd(&main);
            modal.EndDialog(IDOK);
        });
        modal.DoModal();
        // Read after both runs but while the watch still exists, so it covers a block by either of
        // them.
        promptTimesBlocked = promptWatch.timesBlocked;
        thread->PostThreadMessage(WM_QUIT, 0, 0);
        main.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    EXPECT_TRUE(thread->WaitForEnd(5000));
    EXPECT_FALSE(promptOwned) << "a thread's window has no owner among the GUI thread's windows";
    EXPECT_TRUE(mainBlockedByModal) << "the window-modal run did not block its owner";
    EXPECT_FALSE(promptBlockedByModal);
    EXPECT_FALSE(promptBlockedByLone);
    EXPECT_EQ(promptTimesBlocked, 0);
    AfxSetMainWnd(nullptr);
}

TEST(CDialog, EveryWindowOpensOverItsMainWindowWhateverRunsIt)
{
    // The main window stands off the screen's centre. A window of a UI thread, a modeless dialog,
    // a modal one and a message box each open centred over it; a window that placed itself keeps
    // its place; near the screen's edge a window stays inside the screen.
    CProbeDialog main;
    main.setWindowFlags(Qt::Window);
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    // An offset from the corner puts main's centre away from the screen's, so a window centred on
    // the screen instead of on main would fail the checks.
    main.setGeometry(area.left() + 20, area.top() + 30, 360, 240);
    AfxSetMainWnd(&main);
    auto centreOf = [](QWidget& window) { return window.frameGeometry().center(); };
    auto thread = std::make_shared<CPromptThread>();
    CProbeDialog modeless, modal, placedItself;
    placedItself.onInit = [&] { placedItself.move(area.left() + 300, area.top() + 200); };
    QPoint threadCentre, modelessCentre, modalCentre, boxCentre, placedCorner, edgeCorner;
    QTimer::singleShot(0, [&] {
        ASSERT_EQ(thread->ResumeThread(), 1u);
        threadCentre = centreOf(thread->prompt);
        modeless.Create();
        modelessCentre = centreOf(modeless);
        modeless.DestroyWindow();
        // Has to be queued before DoModal, since the modal dialog's position can only be read
        // while its loop runs.
        QTimer::singleShot(0, [&] {
            modalCentre = centreOf(modal);
            modal.EndDialog(IDOK);
        });
        modal.DoModal();
        QTimer::singleShot(0, [&] {
            // MessageBox creates its box internally and blocks, so the callback reaches the box as
            // the active modal widget.
            auto* box = dynamic_cast<CMessageBoxDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            boxCentre = centreOf(*box);
            box->GetButton(IDOK)->click();
        });
        MessageBox(nullptr, "text", "caption", MB_OK);
        placedItself.Create();
        placedCorner = placedItself.frameGeometry().topLeft();
        placedItself.DestroyWindow();
        // The main window half off the screen's left and top: the window stays inside it.
        main.move(area.left() - 200, area.top() - 150);
        // Measured from the corner of the available area, main's centre is now near (-20, -30). A
        // 300 by 200 window centred there would start near (-170, -130), so both coordinates have
        // to be pulled back to the corner.
        modeless.resize(300, 200);
        modeless.Create();
        edgeCorner = modeless.frameGeometry().topLeft();
        modeless.DestroyWindow();
        thread->PostThreadMessage(WM_QUIT, 0, 0);
        main.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    EXPECT_TRUE(thread->WaitForEnd(5000));
    // Rebuilt from the starting rectangle because main has been moved since. With the area at (0,
    // 0), x runs from 20 to 379 and y from 30 to 269, which gives the centre (199, 149).
    const QPoint mainCentre = QRect(area.left() + 20, area.top() + 30, 360, 240).center();
    // The distance adds the horizontal and vertical offsets, so a rounding error of one pixel in
    // both directions, 1 + 1 = 2, still passes.
    auto near = [&](QPoint p) { return (p - mainCentre).manhattanLength() <= 2; };
    EXPECT_TRUE(near(threadCentre)) << threadCentre.x() << "," << threadCentre.y();
    EXPECT_TRUE(near(modelessCentre)) << modelessCentre.x() << "," << modelessCentre.y();
    EXPECT_TRUE(near(modalCentre)) << modalCentre.x() << "," << modalCentre.y();
    EXPECT_TRUE(near(boxCentre)) << boxCentre.x() << "," << boxCentre.y();
    EXPECT_EQ(placedCorner, QPoint(area.left() + 300, area.top() + 200));
    EXPECT_EQ(edgeCorner, area.topLeft());
    AfxSetMainWnd(nullptr);
}

TEST(CDialog, EnterOnAFocusedButtonClicksItAndElsewhereRunsOnOK)
{
    // A dialog with a field and a second button whose click ends it with 77. Enter reaches the
    // control with the focus first, as the keyboard sends it.
    CProbeDialog dlg;
    auto* edit = new QLineEdit(&dlg);
    auto* other = new QPushButton("Other", &dlg);
    // A result of its own tells the two paths apart: 77 means the button was clicked, IDOK means
    // the dialog handled Enter.
    QObject::connect(other, &QPushButton::clicked, &dlg, [&] { dlg.EndDialog(77); });
    QTimer::singleShot(0,
                       [&]
                       {
                           other->setFocus();
                           QTest::keyClick(other, Qt::Key_Return);
                       });
    EXPECT_EQ(dlg.DoModal(), 77) << "Enter on the focused button ran OnOK";
    QTimer::singleShot(0,
                       [&]
                       {
                           other->setFocus();
                           // Qt reports the keypad's Enter as a key of its own, so code that looks
                           // for Key_Return alone would miss it.
                           QTest::keyClick(other, Qt::Key_Enter, Qt::KeypadModifier);
                       });
    EXPECT_EQ(dlg.DoModal(), 77) << "the keypad's Enter";
    QTimer::singleShot(0,
                       [&]
                       {
                           edit->setFocus();
                           QTest::keyClick(edit, Qt::Key_Return);
                       });
    EXPECT_EQ(dlg.DoModal(), IDOK) << "Enter in a field runs OnOK";
    // A disabled button takes no key: Enter is the dialog's again.
    QTimer::singleShot(0,
                       [&]
                       {
                           other->setFocus();
                           // Nothing enables the button again, so a run added after this one would
                           // still find it disabled.
                           other->setEnabled(false);
                           QTest::keyClick(other, Qt::Key_Return);
                       });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST(CDialog, EnterAndEscapeRunOnOKAndOnCancel)
{
    for (auto [key, expected] : {std::pair{Qt::Key_Return, IDOK}, std::pair{Qt::Key_Escape, IDCANCEL}})
    {
        CProbeDialog dlg;
        // The init capture turns the structured binding into an ordinary variable of the lambda,
        // with a copy of the key for this run.
        QTimer::singleShot(0, [&, key = key] { QTest::keyClick(&dlg, key); });
        EXPECT_EQ(dlg.DoModal(), expected);
    }
    CProbeDialog dlg;
    QTimer::singleShot(0, [&] { dlg.close(); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL) << "the close box is Cancel";
    CProbeDialog clicked;
    // The click takes the probe's own route: the clicked signal calls OnCommand(IDOK), which must
    // end the dialog with the same result as Enter.
    QTimer::singleShot(0, [&] { static_cast<QPushButton*>(clicked.GetDlgItem(IDOK))->click(); });
    EXPECT_EQ(clicked.DoModal(), IDOK);
}

TEST(CDialog, MessagesFromOtherThreadsRunOnTheGuiThread)
{
    CProbeDialog dlg;
    LRESULT sent = 0;
    std::thread worker;
    QTimer::singleShot(0, [&] {
        HWND hWnd = dlg.GetSafeHwnd();
        // The handle is captured by value because the local it comes from is gone once the timer
        // callback returns; sent belongs to the test, which joins the worker before reading it.
        worker = std::thread([hWnd, &sent] {
            for (WPARAM i = 0; i < 50; ++i)
                PostMessage(hWnd, WM_APP_PING, i, static_cast<LPARAM>(i) + 100);
            // SendMessage waits for the handler's return value, so this is stored before the
            // message that ends the dialog is posted.
            sent = SendMessage(hWnd, WM_APP_PING, 21, 0);
            // Posted last: as posted messages keep their order, all pings have been handled when
            // the dialog ends.
            PostMessage(hWnd, WM_APP_END, IDYES, 0);
        });
    });
    EXPECT_EQ(dlg.DoModal(), IDYES);
    worker.join();
    EXPECT_EQ(sent, 42);
    // Fifty posted pings and the sent one.
    ASSERT_EQ(dlg.pings.size(), 51u);
    // Posted messages arrive in order; a sent one may overtake them.
    auto posted = dlg.pings;
    // The sent ping is recognised by its second value: it is {21, 0}, while the posted one with 21
    // is {21, 121}. Taking it out leaves the posted sequence, wherever the sent one landed.
    posted.erase(std::find(posted.begin(), posted.end(), std::pair<WPARAM, LPARAM>{21, 0}));
    for (WPARAM i = 0; i < 50; ++i)
        EXPECT_EQ(posted[i], (std::pair<WPARAM, LPARAM>{i, static_cast<LPARAM>(i) + 100})) << "in order";
    EXPECT_TRUE(dlg.onGuiThread);
    // Without a window no handler runs, so the result is 0 and not the 2 that OnPing would give.
    EXPECT_EQ(SendMessage(nullptr, WM_APP_PING, 1, 0), 0);
}

TEST(CDialog, TimersByIdUntilKilled)
{
    CProbeDialog dlg;
    // SetTimer returns the timer's id on success and 0 on failure, so an id of 0 could not be told
    // from an error.
    EXPECT_EQ(dlg.SetTimer(1, 5), 0u) << "no timers without a window";
    QTimer::singleShot(0, [&] {
        // One millisecond against fifteen: timer 2 is due well before timer 3, which the check on
        // the first recorded id depends on.
        EXPECT_EQ(dlg.SetTimer(2, 1), 2u);
        EXPECT_EQ(dlg.SetTimer(3, 15), 3u);
        EXPECT_TRUE(dlg.IsTimerRunning(3));
    });
    // IDRETRY comes from OnTimer at the fourth call; no other step ends this run.
    EXPECT_EQ(dlg.DoModal(), IDRETRY);
    ASSERT_EQ(dlg.timers.size(), 4u);
    EXPECT_EQ(dlg.timers[0], 2u);
    EXPECT_EQ(std::count(dlg.timers.begin(), dlg.timers.end(), 2u), 1) << "killed in its first OnTimer";
    EXPECT_EQ(std::count(dlg.timers.begin(), dlg.timers.end(), 3u), 3);
    EXPECT_FALSE(dlg.IsTimerRunning(3)) << "timers end with the window";
}

TEST(CDialog, ModelessEndRunsTheEndHandlerOnce)
{
    CProbeDialog dlg;
    std::vector<INT_PTR> ends;
    dlg.SetEndHandler([&](INT_PTR r) { ends.push_back(r); });
    ASSERT_TRUE(dlg.Create());
    EXPECT_TRUE(dlg.isVisible());
    // Taken while the dialog is open, since GetSafeHwnd gives null once the window has ended.
    HWND hWnd = dlg.GetSafeHwnd();
    EXPECT_TRUE(PostMessage(hWnd, WM_APP_END, IDCANCEL, 0));
    // Create returns at once and runs no loop, so the test has to pump events itself for the
    // posted message to arrive.
    EXPECT_TRUE(PumpUntil([&] { return !ends.empty(); }));
    // The dialog has already ended; a second end must neither call the handler again nor replace
    // its result.
    dlg.EndDialog(IDOK);
    EXPECT_EQ(ends, std::vector<INT_PTR>{IDCANCEL});
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(IsWindow(hWnd));
}

TEST(CMessageBoxDialog, ButtonsAndEscape)
{
    struct Case
    {
        UINT type;
        std::vector<int> buttons;
        int escape; // -1: Escape does not end it
    };
    // Escape picks Cancel where there is one and OK where that is the sole button. A Yes/No box
    // has no neutral answer, so Escape leaves it open.
    const Case cases[] = {{MB_OK, {IDOK}, IDOK},
                          {MB_OKCANCEL, {IDOK, IDCANCEL}, IDCANCEL},
                          {MB_YESNO, {IDYES, IDNO}, -1},
                          {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, IDCANCEL}};
    for (const Case& c : cases)
    {
        CMessageBoxDialog box("text", "caption", c.type);
        EXPECT_EQ(box.GetButtonIds(), c.buttons);
        QTimer::singleShot(0, [&] {
            QTest::keyClick(&box, Qt::Key_Escape);
            // If Escape did not end the box, its last button does, so that DoModal returns. For
            // MB_YESNO the expected result is therefore IDNO, the last entry of its button list.
            if (box.isVisible())
                box.GetButton(c.buttons.back())->click();
        });
        INT_PTR result = box.DoModal();
        EXPECT_EQ(result, c.escape == -1 ? c.buttons.back() : c.escape) << c.type;
    }
    // The hook answers in place of the user: no timer closes a box here, so both calls have to
    // return with the hook's value.
    SetMessageBoxHook([](const MessageBoxRequest& r) { return r.text == "answer yes" ? IDYES : IDNO; });
    EXPECT_EQ(MessageBox(nullptr, "answer yes", "c", MB_YESNO), IDYES);
    EXPECT_EQ(AfxMessageBox("no", MB_YESNO), IDNO);
    // Later tests click through real boxes, which a hook left in place would answer instead.
    SetMessageBoxHook(nullptr);
}

TEST(CMessageBoxDialog, StandsOverItsOwnerOrOverTheWindowInUseWhenTheOwnerIsHidden)
{
    QWidget hidden; // a main window that never shows, as the administrator build's
    hidden.setGeometry(0, 0, 300, 200);
    QDialog sheet;
    sheet.setGeometry(500, 400, 600, 450);
    // Being modal makes the sheet the window in use, which the box has to find when its owner is
    // hidden or missing.
    sheet.setWindowModality(Qt::ApplicationModal);
    sheet.show();
    ASSERT_TRUE(PumpUntil([&] { return sheet.isVisible(); }));
    struct Case
    {
        const char* what;
        QWidget* owner;
    } cases[] = {{"a hidden owner", &hidden}, {"no owner", nullptr}, {"the owner itself", &sheet}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QWidget* parent = nullptr;
        QRect placed;
        QTimer::singleShot(0, [&] {
            // While the box is up it is the active modal widget in place of the sheet; if the
            // sheet were still active, the cast would give null.
            auto* box = dynamic_cast<CMessageBoxDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            parent = box->parentWidget();
            placed = box->frameGeometry();
            box->GetButton(IDOK)->click();
        });
        EXPECT_EQ(MessageBox(c.owner, "refused", "caption", MB_OK), IDOK);
        EXPECT_EQ(parent, &sheet);
        // The sheet covers x from 500 to 1099 and y from 400 to 849. The hidden owner's centre,
        // near (150, 100), lies outside, so a box centred on that owner would fail.
        EXPECT_TRUE(sheet.frameGeometry().contains(placed.center())) << placed.x() << "," << placed.y();
    }
}

TEST(CAnimateCtrl, MissingAnimationAndPlayCount)
{
    CAnimateCtrl animation;
    EXPECT_FALSE(animation.Open(999999));
    EXPECT_FALSE(animation.Play(0, 0xFFFF, 1));
    // With square frames the strip's height sets the frame width: 40 / 10 gives four frames of 10
    // by 10.
    QImage strip(40, 10, QImage::Format_ARGB32);
    strip.fill(Qt::red);
    // Qt writes an image's text entries into the PNG, so this value travels with the file that
    // Open reads.
    strip.setText("FrameInterval", "1");
    // The process id in the name keeps test programs running at the same time from overwriting
    // each other's strip.
    const QString path = QDir::tempPath() + QString("/strip-%1.png").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(strip.save(path));
    ASSERT_TRUE(animation.Open(path));
    EXPECT_EQ(animation.GetFrameCount(), 4) << "square frames by default";
    EXPECT_EQ(animation.sizeHint(), QSize(10, 10));
    // Plays frames 1 to 2 three times and then rests on the last one, so the current frame is 2
    // and not the first of the range.
    ASSERT_TRUE(animation.Play(1, 2, 3));
    EXPECT_TRUE(PumpUntil([&] { return !animation.IsPlaying(); }));
    EXPECT_EQ(animation.GetCurrentFrame(), 2);
    QFile::remove(path);
}

TEST(Controls, SecureEditAndColourButton)
{
    CSecureEdit edit;
    edit.SetSecureText("s3cret");
    EXPECT_EQ(edit.GetSecureText(), "s3cret");
    EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
    EXPECT_NE(edit.displayText(), "s3cret");
    EXPECT_EQ(edit.displayText().size(), 6) << "one mask character per character";

    CColorButton button("Connect");
    button.SetConsoleColors();
    EXPECT_EQ(button.GetTextColor(), RGB(0, 0, 0));
    EXPECT_EQ(button.GetFaceColor1(), RGB(190, 205, 215));
    EXPECT_EQ(button.GetFaceColor2(), RGB(176, 190, 200));
    // The button is never shown and so gets no size from a layout; grab paints it at the size set
    // here.
    button.resize(button.sizeHint());
    EXPECT_FALSE(button.grab().isNull());
}

namespace
{
// The bounding box, within the area, of the pixels whose brightness the test accepts.
QRect PixelsWhere(const QImage& image, const QRect& area, const std::function<bool(int)>& brightness)
{
    // Starts as a null rectangle, and uniting that with a pixel gives just the pixel. If no pixel
    // matches, the result stays empty, which callers test with isEmpty.
    QRect box;
    // QRect's bottom and right are the last row and column inside it, hence the inclusive bounds:
    // 20 rows from 5 end at 24.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (brightness(qGray(image.pixel(x, y))))
                box |= QRect(x, y, 1, 1);
    return box;
}
} // namespace

TEST(Controls, ColourButtonFaceEdgesAndText)
{
    CColorButton button("OK");
    button.SetConsoleColors();
    button.resize(92, 30);
    // Leaves out 6 pixels at the left and right and 5 at the top and bottom of the 92 by 30
    // button, so that the edges are not taken for text.
    const QRect inside(6, 5, 80, 20);
    // The released face has a gray value of about 201 and black text is near 0, so 100 separates
    // them with room for smoothed glyph edges.
    const auto dark = [](int gray) { return gray < 100; };
    const QImage released = button.grab().toImage();
    // This pixel lies in a corner of the inner area, away from the text. The mask drops the alpha
    // byte, so the colours alone are compared.
    EXPECT_EQ(released.pixel(6, 6) & 0xFFFFFF, qRgb(190, 205, 215) & 0xFFFFFF);
    button.setDown(true);
    const QImage pressed = button.grab().toImage();
    // The text moves two pixels down and right while pressed.
    const QRect up = PixelsWhere(released, inside, dark);
    const QRect down = PixelsWhere(pressed, inside, dark);
    ASSERT_FALSE(up.isEmpty());
    EXPECT_EQ(down.topLeft() - up.topLeft(), QPoint(2, 2));
    // An equal size shows that the whole text moved and none of it was cut off.
    EXPECT_EQ(down.size(), up.size());
    // A disabled button has its own face and engraved text: white two pixels below and right of
    // the gray.
    button.setDown(false);
    button.setEnabled(false);
    const QImage disabled = button.grab().toImage();
    EXPECT_EQ(disabled.pixel(6, 6) & 0xFFFFFF, qRgb(176, 190, 200) & 0xFFFFFF);
    // The disabled face has a gray value of about 186, so above 240 there is just the white copy
    // of the text and below 150 just the gray one.
    const QRect white = PixelsWhere(disabled, inside, [](int gray) { return gray > 240; });
    const QRect engraved = PixelsWhere(disabled, inside, [](int gray) { return gray < 150; });
    ASSERT_FALSE(engraved.isEmpty());
    // Compared at the bottom right because gray painted over the white copy can hide its upper
    // left parts, while the last two rows and columns of white stick out.
    EXPECT_EQ(white.bottomRight() - engraved.bottomRight(), QPoint(2, 2));
    EXPECT_TRUE(PixelsWhere(disabled, inside, dark).isEmpty()) << "no black text while disabled";
}

TEST(CStringTable, LookupAndChain)
{
    CStringTable a{{1, "one"}, {2, "two"}};
    CStringTable b{{2, "deux"}, {3, "trois"}};
    EXPECT_EQ(a.Load(1), "one");
    EXPECT_EQ(a.Load(3), "");
    CStringTable::AddToChain(&a);
    CStringTable::AddToChain(&b);
    // Adding a table twice must not give it a second entry: after the single removal below, id 2
    // already comes from b.
    CStringTable::AddToChain(&a);
    EXPECT_EQ(AfxLoadString(2), "two") << "first table added wins";
    EXPECT_EQ(AfxLoadString(3), "trois");
    EXPECT_EQ(AfxLoadString(4), "");
    CStringTable::RemoveFromChain(&a);
    EXPECT_EQ(AfxLoadString(2), "deux");
    // The chain was given the addresses of local tables, so both have to leave it before the test
    // returns.
    CStringTable::RemoveFromChain(&b);
    EXPECT_EQ(AfxLoadString(3), "");
}

TEST(ChildWatch, TheEndedProgramIsReapedAndItsStatusReported)
{
    QObject context;
    std::vector<int> ended;
    for (const char* script : {"exit 0", "exit 4"})
    {
        pid_t pid = Process::SpawnOwned({"/bin/sh", "-c", script}, false);
        ASSERT_GT(pid, 0);
        // These scripts end at once, perhaps before the watch is set up, and their status has to
        // be reported all the same.
        ChildWatch::Watch(pid, &context, [&](int status) { ended.push_back(status); });
    }
    EXPECT_TRUE(PumpUntil([&] { return ended.size() == 2; }));
    // The two programs may end in either order, so the statuses are sorted before they are
    // compared.
    std::sort(ended.begin(), ended.end());
    // The status is the plain exit code: a raw wait status for exit 4 would read 1024 on Linux.
    EXPECT_EQ(ended, (std::vector<int>{0, 4}));
    // An ended child stays in the process table until its parent waits for it; zero shows that the
    // watch did so for both.
    EXPECT_EQ(UnreapedChildren(), 0);
}
