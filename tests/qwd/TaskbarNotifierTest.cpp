// The taskbar pop-up: its motion against the work area as tables, the state machine through a
// showing, renewed showings, deletion, skins that are missing or small, the region of a colour-keyed
// skin, and the click message.
#include "CDialog.h"
#include "CTaskbarNotifier.h"
#include "CTaskbarNotifierState.h"
#include "QtTestSupport.h"
#include "QwdNotifyMessages.h"

#include <QEnterEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
using State = CTaskbarNotifierState;

// Compares the four edges exactly. A rectangle that is one pixel off fails, since the motion is
// whole-pixel arithmetic with no tolerance to allow for.
bool Equal(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Gives a failed comparison readable edges, in the order left, top, right, bottom.
std::string Text(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}
// Looks for an entry that starts the timer and takes the first one found. The period is written
// only on a match, so after a miss the caller still holds the value it passed in.
bool Starts(const State::Actions& a, UINT timer, UINT* period = nullptr)
{
    for (const auto& t : a.timers)
        if (t.nTimer == timer && t.bStart)
        {
            if (period)
                *period = t.nPeriod;
            return true;
        }
    return false;
}
// Needs an explicit stop entry. A timer that is missing from the list counts as neither started
// nor killed, which means that the actions leave it as it was.
bool Kills(const State::Actions& a, UINT timer)
{
    for (const auto& t : a.timers)
        if (t.nTimer == timer && !t.bStart)
            return true;
    return false;
}
} // namespace

// Where the pop-up comes from, how it moves, and that a whole showing ends hidden and deletable.
TEST(TaskbarNotifierState, SlidesFromTheTaskbarEdge)
{
    // One row holds the inputs of a showing and the values worked out from them by hand: the edge,
    // the number of steps, both timer periods, the corner where the slide starts and the rectangle
    // at full size.
    struct Case
    {
        const char* name;
        RECT work;
        int screenW, screenH, skinW, skinH, step;
        DWORD appear, disappear;
        int direction, steps;
        UINT appearPeriod, disappearPeriod;
        POINT start;
        RECT full;
    };
    // The edge is the side where the work area falls short of the screen, and the bottom when the
    // two are equal. Steps are the skin's size along the motion divided by the step, rounded down,
    // and a period is the time divided by the steps. For "right" that is 250 / 3 = 83 steps, 830 /
    // 83 = 10 and 500 / 83 = 6; for "no taskbar" 120 / 7 = 17 steps and 500 / 17 = 29.
    const Case cases[] = {
        {"bottom", {0, 0, 1920, 1040}, 1920, 1080, 200, 150, 3, 0, 500, State::DirectionFromBottom, 50, 0, 10,
         {1720, 1040}, {1720, 890, 1920, 1040}},
        {"top", {0, 40, 1920, 1080}, 1920, 1080, 200, 150, 3, 300, 500, State::DirectionFromTop, 50, 6, 10,
         {1720, 40}, {1720, 40, 1920, 190}},
        {"right", {0, 0, 1860, 1080}, 1920, 1080, 250, 120, 3, 830, 500, State::DirectionFromRight, 83, 10, 6,
         {1860, 960}, {1610, 960, 1860, 1080}},
        {"left", {60, 0, 1920, 1080}, 1920, 1080, 250, 120, 4, 0, 620, State::DirectionFromLeft, 62, 0, 10,
         {60, 960}, {60, 960, 310, 1080}},
        {"no taskbar", {0, 0, 1024, 768}, 1024, 768, 250, 120, 7, 0, 500, State::DirectionFromBottom, 17, 0, 29,
         {774, 768}, {774, 648, 1024, 768}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        State state;
        state.SetSkinSize(c.skinW, c.skinH);
        State::Actions a;
        // The whole row depends on this showing, so a refusal ends the test here instead of
        // failing every check below.
        ASSERT_TRUE(state.Show(c.appear, 4000, c.disappear, c.step, c.work, c.screenW, c.screenH, a));
        EXPECT_EQ(state.GetDirection(), c.direction);
        EXPECT_EQ(state.GetSteps(), c.steps);
        EXPECT_EQ(state.GetAppearPeriod(), c.appearPeriod);
        EXPECT_EQ(state.GetDisappearPeriod(), c.disappearPeriod);
        // The start lies on the taskbar edge with nothing visible yet. For "bottom" x is 1920 -
        // 200 = 1720 and y is the work area's bottom, 1040; the full rectangle then reaches up to
        // 1040 - 150 = 890.
        EXPECT_EQ(state.GetStartPosition().x, c.start.x);
        EXPECT_EQ(state.GetStartPosition().y, c.start.y);
        EXPECT_TRUE(Equal(state.FullyShownRect(), c.full)) << Text(state.FullyShownRect());
        EXPECT_TRUE(a.bShow);
        // A period of 0 is a valid answer in three of the rows, so the variable begins at 99 to
        // tell a reported 0 from a value that was never written.
        UINT period = 99;
        EXPECT_TRUE(Starts(a, State::TimerAppear, &period));
        EXPECT_EQ(period, c.appearPeriod);
        EXPECT_FALSE(state.CanBeDeleted());

        // Appearing: the window grows from the edge, never past the full rectangle.
        int ticks = 0;
        RECT last{};
        // The cap of 1000 ticks turns a state machine that never reaches the stay into a failed
        // check instead of an endless loop.
        while (state.GetState() != State::StateStaying && ticks < 1000)
        {
            a = state.OnTimer(State::TimerAppear);
            ++ticks;
            // The tick that switches to staying is left out, so last keeps the final window of the
            // appearing state, which must already be the full one.
            if (state.GetState() == State::StateAppearing)
            {
                last = a.rcWindow;
                EXPECT_GE(last.left, c.full.left);
                EXPECT_GE(last.top, c.full.top);
                EXPECT_LE(last.right, c.full.right);
                EXPECT_LE(last.bottom, c.full.bottom);
            }
        }
        // The ticks round up where GetSteps rounds down: the remainder needs a shorter step of its
        // own, and one more tick makes the switch to staying. For "right" that is (250 + 2) / 3 =
        // 84, plus 1 = 85 ticks, although GetSteps gives 83; for "bottom" it is 50 + 1 = 51.
        EXPECT_EQ(ticks, (c.direction == State::DirectionFromBottom || c.direction == State::DirectionFromTop
                              ? (c.skinH + c.step - 1) / c.step
                              : (c.skinW + c.step - 1) / c.step) +
                             1);
        EXPECT_TRUE(Equal(last, c.full)) << Text(last);
        // The tick that ends the appearance hands over from one timer to the next in the same set
        // of actions, so the pop-up is not left without a running timer.
        EXPECT_TRUE(Kills(a, State::TimerAppear));
        EXPECT_TRUE(Starts(a, State::TimerStay, &period));
        EXPECT_EQ(period, 4000u);

        // A single tick ends the stay. It stops its own timer and starts the slide-out with the
        // period worked out when the pop-up was shown.
        a = state.OnTimer(State::TimerStay);
        EXPECT_TRUE(Kills(a, State::TimerStay));
        EXPECT_TRUE(Starts(a, State::TimerDisappear, &period));
        EXPECT_EQ(period, c.disappearPeriod);
        EXPECT_FALSE(state.CanBeDeleted());

        ticks = 0;
        while (state.GetState() != State::StateHidden && ticks < 1000)
        {
            a = state.OnTimer(State::TimerDisappear);
            ++ticks;
            // Checked after every tick: as long as the pop-up is not hidden it must not claim to
            // be deletable, or its owner could free it in the middle of the slide.
            EXPECT_FALSE(state.GetState() != State::StateHidden && state.CanBeDeleted());
        }
        EXPECT_TRUE(a.bHide);
        EXPECT_TRUE(Kills(a, State::TimerDisappear));
        EXPECT_TRUE(state.CanBeDeleted());
        // Both sizes end at 0 whichever edge the slide used, although it runs along only one of
        // them.
        EXPECT_EQ(state.GetVisibleWidth(), 0);
        EXPECT_EQ(state.GetVisibleHeight(), 0);
    }
}

// A show while staying renews the stay; while disappearing it goes back to the full size and the
// slide-out starts again from there; a show while appearing only redraws.
TEST(TaskbarNotifierState, RenewedShowings)
{
    const RECT work{0, 0, 1920, 1040};
    State state;
    state.SetSkinSize(250, 120);
    State::Actions a;
    ASSERT_TRUE(state.Show(0, 5000, 500, 3, work, 1920, 1080, a));
    // One tick puts the pop-up in the middle of appearing, the first of the three states in which
    // it is shown again.
    state.OnTimer(State::TimerAppear);
    ASSERT_TRUE(state.Show(0, 7000, 500, 3, work, 1920, 1080, a));
    EXPECT_TRUE(a.bRedraw);
    // The appearing timer from the first call is still running and carries on. An entry here would
    // restart the slide or start the stay too early.
    EXPECT_TRUE(a.timers.empty());
    while (state.GetState() != State::StateStaying)
        state.OnTimer(State::TimerAppear);

    // The new stay time must replace the 7000 given while appearing, so the timer is started again
    // with 9000.
    ASSERT_TRUE(state.Show(0, 9000, 500, 3, work, 1920, 1080, a));
    UINT period = 0;
    EXPECT_TRUE(Starts(a, State::TimerStay, &period));
    EXPECT_EQ(period, 9000u);
    EXPECT_EQ(state.GetState(), State::StateStaying);

    state.OnTimer(State::TimerStay);
    // Ten ticks of 3 pixels take 30 of the 120 off, which leaves the pop-up well inside its
    // slide-out.
    for (int i = 0; i < 10; ++i)
        state.OnTimer(State::TimerDisappear);
    ASSERT_EQ(state.GetState(), State::StateDisappearing);
    ASSERT_TRUE(state.Show(0, 6000, 500, 3, work, 1920, 1080, a));
    EXPECT_TRUE(Kills(a, State::TimerDisappear));
    EXPECT_TRUE(Starts(a, State::TimerStay, &period));
    EXPECT_EQ(period, 6000u);
    // The window returns to full size at once and does not slide back in.
    EXPECT_TRUE(Equal(a.rcWindow, state.FullyShownRect()));
    // The state keeps its name although the pop-up is at full size with the stay timer running.
    // The next stay tick must therefore be able to start the slide-out from the disappearing state
    // as well.
    EXPECT_EQ(state.GetState(), State::StateDisappearing);
    a = state.OnTimer(State::TimerStay);
    EXPECT_TRUE(Starts(a, State::TimerDisappear));
    a = state.OnTimer(State::TimerDisappear);
    // One step below the full size, not back where the earlier slide-out was.
    RECT expected = state.FullyShownRect();
    // At the bottom edge the window shrinks from its top while its bottom stays on the taskbar.
    // The full top is 1040 - 120 = 920, so one step gives 923; a slide that went on from the ten
    // earlier ticks would be at 953.
    expected.top += 3;
    EXPECT_TRUE(Equal(a.rcWindow, expected)) << Text(a.rcWindow);

    // Shown three times, it is deletable once it has hidden.
    while (state.GetState() != State::StateHidden)
        state.OnTimer(State::TimerDisappear);
    // Showings are not counted: one hide is enough, however often Show was called before it.
    EXPECT_TRUE(state.CanBeDeleted());
}

// Steps that would divide by zero: no skin refuses the showing; a step of 0 or one larger than the
// skin slides in one step.
TEST(TaskbarNotifierState, SkinsAndStepsThatDivideByZero)
{
    const RECT work{0, 0, 800, 560};
    State::Actions a;
    // No SetSkinSize call, so there is no size to divide into steps.
    State none;
    EXPECT_FALSE(none.Show(300, 1000, 300, 3, work, 800, 600, a));
    // A refusal must also leave the actions without a request to show, since a caller may act on
    // them without looking at the result.
    EXPECT_FALSE(a.bShow);
    EXPECT_TRUE(none.CanBeDeleted());

    struct Case
    {
        int skinW, skinH, step;
    };
    // For the two small skins the division rounds down to nothing, 2 / 3 = 0 and 1 / 1000 = 0, and
    // dividing the time of 300 by that would fail. All four rows must come out as one step, with
    // the period 300 / 1 = 300.
    for (const Case& c : {Case{250, 120, 0}, Case{250, 120, -4}, Case{2, 2, 3}, Case{1, 1, 1000}})
    {
        SCOPED_TRACE(testing::Message() << c.skinW << "x" << c.skinH << " step " << c.step);
        State state;
        state.SetSkinSize(c.skinW, c.skinH);
        ASSERT_TRUE(state.Show(300, 1000, 300, c.step, work, 800, 600, a));
        EXPECT_EQ(state.GetSteps(), 1);
        EXPECT_EQ(state.GetAppearPeriod(), 300u);
        state.OnTimer(State::TimerAppear);
        // The left side runs first, so the second tick is delivered before the state is read. The
        // first tick has brought the full size and the second one makes the switch, so either sign
        // of completion is accepted here; the next line then insists on the state.
        EXPECT_TRUE(Equal(state.OnTimer(State::TimerAppear).rcWindow, state.FullyShownRect()) ||
                    state.GetState() == State::StateStaying);
        EXPECT_EQ(state.GetState(), State::StateStaying);
    }
}

namespace
{
// An owner window that keeps the wParam of each click message, so a test can check both how many
// arrived and what they carried.
class CClickTarget : public CDialog
{
public:
    CClickTarget() : CDialog(1)
    {
        // The handler captures this, so the object must stay in place for as long as it can
        // receive messages.
        AddMessageHandler(WM_TASKBAR_NOTIFIER_CLICKED, [this](WPARAM w, LPARAM) {
            m_clicks.push_back(w);
            return LRESULT(0);
        });
    }
    std::vector<WPARAM> m_clicks;
};
} // namespace

TEST(TaskbarNotifier, ShowsHoversAndPostsClicks)
{
    // Runs the whole scenario for both settings of the notification flag, because the flag shows
    // only in the wParam of the click message.
    for (bool call : {false, true})
    {
        CClickTarget owner;
        owner.Create();
        CTaskbarNotifier notifier;
        ASSERT_TRUE(notifier.Create(&owner));
        ASSERT_TRUE(notifier.SetSkin(5010));
        // The size is in tenths of a point: 78 becomes the 7.8 checked below.
        notifier.SetTextFont("Verdana", 78, 0, 4);
        notifier.SetTextColor(RGB(0, 0, 0), RGB(0, 0, 200));
        notifier.SetTextRect(RECT{10, 20, 240, 100});
        notifier.SetCallNotificationAttrribute(call);
        // Only the hover font is underlined, so the two fonts must be built separately from the
        // one call.
        EXPECT_TRUE(notifier.GetHoverFont().underline());
        EXPECT_FALSE(notifier.GetNormalFont().underline());
        EXPECT_DOUBLE_EQ(notifier.GetNormalFont().pointSizeF(), 7.8);

        // An appear time of 0 gives a period of 0, which the window raises to its shortest period.
        // The stay of 60000 keeps the pop-up from sliding out while the clicks are tested.
        notifier.Show("Anna says:\r\nhello", 0, 60000, 500, 3);
        EXPECT_TRUE(notifier.isVisible());
        EXPECT_EQ(notifier.GetText(), "Anna says:\r\nhello");
        EXPECT_TRUE(notifier.IsTimerRunning(1));
        EXPECT_EQ(notifier.GetTimerPeriod(1), CTaskbarNotifierState::kShortestPeriod);
        // Waits for the state in which timer 2 runs and the window has the full size of the skin.
        // Clicks sent earlier could fall outside a window that is still growing.
        ASSERT_TRUE(PumpUntil([&] { return notifier.GetState().GetState() == 2; }));
        EXPECT_TRUE(notifier.IsTimerRunning(2));
        EXPECT_EQ(notifier.size(), QSize(250, 120));
        EXPECT_FALSE(notifier.CanBeDeleted());

        // The enter event is sent by hand, so the result does not depend on where the real pointer
        // is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&notifier, &enter);
        EXPECT_TRUE(notifier.IsHovered());
        QTest::mouseClick(&notifier, Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
        // A right click must not notify the owner. It follows the left one so that both have been
        // handled before the count is taken.
        QTest::mouseClick(&notifier, Qt::RightButton, Qt::NoModifier, QPoint(30, 40));
        ASSERT_TRUE(PumpUntil([&] { return !owner.m_clicks.empty(); }));
        // Pumps on after the first message, so a second one from the right click would be in the
        // list when it is compared.
        PumpEvents(10);
        // Exactly one entry: 1 when the call flag was set, 0 when it was not.
        EXPECT_EQ(owner.m_clicks, std::vector<WPARAM>{call ? 1u : 0u});

        // Hiding during the stay cuts the showing short; the pop-up must become deletable without
        // a slide-out.
        notifier.Hide();
        EXPECT_FALSE(notifier.isVisible());
        EXPECT_TRUE(notifier.CanBeDeleted());
        owner.DestroyWindow();
    }
}

TEST(TaskbarNotifier, SkinsThatCannotBeLoadedAndColourKeys)
{
    CTaskbarNotifier notifier;
    notifier.Create(nullptr);
    // A good skin is loaded first, so the checks below also show that a failed load does not fall
    // back on it.
    ASSERT_TRUE(notifier.SetSkin(5011));
    EXPECT_FALSE(notifier.SetSkin(4242));
    EXPECT_FALSE(notifier.SetSkin("/no/such/skin.png"));
    // With the last load failed there is nothing to draw, so the call is ignored and the notifier
    // stays deletable.
    notifier.Show("nothing to show on");
    EXPECT_FALSE(notifier.isVisible());
    EXPECT_TRUE(notifier.CanBeDeleted());

    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    image.setPixel(0, 0, qRgb(255, 0, 255));
    image.setPixel(1, 0, qRgb(255, 0, 255));
    image.setPixel(4, 2, qRgb(255, 0, 255));
    // Blue is 254 instead of 255: the key must match exactly, so this pixel stays in the region.
    image.setPixel(2, 1, qRgb(255, 0, 254)); // close is not the colour
    const QRegion region = CTaskbarNotifier::GenerateRegion(image, 255, 0, 255);
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
    EXPECT_FALSE(region.contains(QPoint(1, 0)));
    EXPECT_FALSE(region.contains(QPoint(4, 2)));
    EXPECT_TRUE(region.contains(QPoint(2, 1)));
    EXPECT_TRUE(region.contains(QPoint(4, 0)));
    int w = 0;
    int h = 0;
    const auto pixels = CTaskbarNotifier::Get24BitPixels(image, &w, &h);
    // 5 x 3 pixels of 3 bytes make 45. Rows are packed without padding; rows aligned to 4 bytes
    // would take 16 each and give 48.
    EXPECT_EQ(pixels.size(), 45u);
    EXPECT_EQ(pixels[0], 255); // blue, green, red
    EXPECT_EQ(pixels[1], 0);
    EXPECT_EQ(pixels[2], 255);
    // A null image has no pixels to scan and gives an empty region.
    EXPECT_TRUE(CTaskbarNotifier::GenerateRegion(QImage(), 0, 0, 0).isEmpty());
}
