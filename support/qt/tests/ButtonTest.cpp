/*
 * Tests the CButtonST button and the desktop sound functions. Hovering is driven by hand-made
 * enter and leave events, so the results do not hang on the real pointer, while clicks go through
 * QTest. Tests that paint, click or need the focus first show the widget and wait until the window
 * system has exposed or activated it. Sounds are checked through a recording player installed in
 * place of the desktop's, except in the last test, which uses the real one.
 */
#include "support/qt/ButtonST.h"
#include "support/qt/Sounds.h"

#include "WidgetTestUtil.h"

#include <QAction>
#include <QEnterEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using namespace widgettest;

// sendEvent delivers at once, so a test can check the hover state right after the call. The point
// (2, 2) lies just inside the button.
void Enter(QWidget* w) {
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &e);
}

void Leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// Records the theme events that would have played.
class RecordingSounds : public support::qt::SoundPlayer {
public:
    // Installs itself for its lifetime; the nullptr in the destructor brings the desktop player
    // back. Declare it before the button, so that it is destroyed after it.
    RecordingSounds() { support::qt::SetSoundPlayer(this); }
    ~RecordingSounds() override { support::qt::SetSoundPlayer(nullptr); }
    void Play(const std::string& eventId) override { played.push_back(eventId); }
    std::vector<std::string> played;
};

// Reads one pixel from the middle. For a background colour the button needs to be without a
// caption, whose letters could cover that point.
QColor Centre(QWidget* w) {
    const QImage image = w->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(CButtonST, ShiftColorCutsTheOffsetAndChecksItsArguments) {
    CButtonST button;
    ASSERT_EQ(button.SetColor(CButtonST::ColourBkOut, QColor(230, 100, 50)), CButtonST::Ok);
    EXPECT_EQ(button.ShiftColor(CButtonST::ColourBkOut, 40), CButtonST::Ok);
    // The offset is cut for all channels together: 230 can rise by only 25 to reach 255, so 40
    // becomes 25 and the others go from 100 to 125 and from 50 to 75.
    EXPECT_EQ(button.GetColor(CButtonST::ColourBkOut), QColor(255, 125, 75));
    // 6 and -1 lie just outside the colour indexes on either side.
    EXPECT_EQ(button.ShiftColor(6, 10), CButtonST::InvalidIndex);
    EXPECT_EQ(button.ShiftColor(-1, 10), CButtonST::InvalidIndex);
    // The index is valid here, so the offset alone causes the refusal.
    EXPECT_EQ(button.ShiftColor(0, 300), CButtonST::BadParam);
    EXPECT_EQ(button.ShiftColor(0, -256), CButtonST::BadParam);
    EXPECT_EQ(button.SetColor(6, Qt::red), CButtonST::InvalidIndex);
    EXPECT_EQ(button.SetPressedStyle(2), CButtonST::InvalidPressedStyle);
    EXPECT_EQ(button.SetPressedStyle(1), CButtonST::Ok);

    // Back to the palette's colours.
    button.SetDefaultColors();
    EXPECT_EQ(button.GetColor(CButtonST::ColourBkOut), button.palette().color(QPalette::Button));
    EXPECT_EQ(button.GetColor(CButtonST::ColourFgIn), button.palette().color(QPalette::ButtonText));
}

TEST(CButtonST, MakesGreyAndDarkerCopiesOfTheIcon) {
    QImage icon(2, 2, QImage::Format_ARGB32);
    icon.setPixel(0, 0, 0xFF000000u); // black
    icon.setPixel(1, 0, 0xFFC86432u); // (200, 100, 50)
    icon.setPixel(0, 1, 0x00FFFFFFu); // transparent white
    icon.setPixel(1, 1, 0xFFFF0000u);
    CButtonST button;
    ASSERT_EQ(button.SetIcon(icon, CButtonST::AutoGrey), CButtonST::Ok);
    EXPECT_EQ(button.IconIn().pixel(1, 0), 0xFFC86432u);
    EXPECT_EQ(button.IconOut().pixel(0, 0), 0xFF000000u);
    // The grey is the weighted brightness: 0.299 * 200 + 0.587 * 100 + 0.114 * 50 is about 124,
    // which is 0x7C. Pure red gives 76, or 0x4C.
    EXPECT_EQ(button.IconOut().pixel(1, 0), 0xFF7C7C7Cu);
    // A fully transparent pixel keeps its value, alpha included.
    EXPECT_EQ(button.IconOut().pixel(0, 1), 0x00FFFFFFu);
    EXPECT_EQ(button.IconOut().pixel(1, 1), 0xFF4C4C4Cu);
    ASSERT_EQ(button.SetIcon(icon, CButtonST::AutoDarker), CButtonST::Ok);
    // Darker means three quarters of each channel, rounded down: 200, 100 and 50 become 150, 75
    // and 37, and 255 becomes 191.
    EXPECT_EQ(button.IconOut().pixel(1, 0), 0xFF964B25u);
    EXPECT_EQ(button.IconOut().pixel(1, 1), 0xFFBF0000u);

    // A failed load also removes the icons set before, so no old picture stays on the button.
    EXPECT_EQ(button.SetIcon(QStringLiteral("/no/such/icon.png"), CButtonST::AutoGrey), CButtonST::InvalidResource);
    EXPECT_TRUE(button.IconIn().isNull());
    EXPECT_TRUE(button.IconOut().isNull());
}

TEST(CButtonST, OnlyAFlatButtonHoversAndPaintsItsStateColours) {
    CButtonST button;
    button.resize(80, 30);
    button.SetColor(CButtonST::ColourBkIn, QColor(200, 0, 0));
    button.SetColor(CButtonST::ColourBkOut, QColor(0, 200, 0));
    // The same colour as ColourBkOut, so the result does not depend on whether the shown button
    // has the focus.
    button.SetColor(CButtonST::ColourBkFocus, QColor(0, 200, 0));
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    Leave(&button); // wherever the pointer was when it showed
    EXPECT_EQ(Centre(&button), QColor(0, 200, 0));
    Enter(&button);
    EXPECT_TRUE(button.IsHovered());
    EXPECT_EQ(Centre(&button), QColor(200, 0, 0));
    Leave(&button);
    EXPECT_FALSE(button.IsHovered());

    // Once the button is not flat, the same enter event no longer sets the hover state.
    button.SetFlat(false);
    Enter(&button);
    EXPECT_FALSE(button.IsHovered());
}

TEST(CButtonST, CheckBoxModeTogglesAndLooksPressed) {
    CButtonST button(QStringLiteral("Check"));
    button.resize(80, 30);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    button.SetCheck(true);
    EXPECT_FALSE(button.GetCheck()); // not a check box yet
    button.SetCheckBox(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(button.GetCheck());
    // A checked button keeps its pressed look after the mouse button is up; the second click takes
    // both away.
    EXPECT_TRUE(button.IsPressedState());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.GetCheck());
    EXPECT_FALSE(button.IsPressedState());
    button.SetCheck(true);
    EXPECT_TRUE(button.GetCheck());
}

TEST(CButtonST, MenuOpensUnderTheButtonAndReportsTheChoice) {
    CButtonST button(QStringLiteral("Menu"));
    QMenu menu;
    QAction* second = menu.addAction(QStringLiteral("Second"));
    menu.addAction(QStringLiteral("Third"));
    QSignalSpy chosen(second, &QAction::triggered);
    button.SetMenu(&menu);
    button.resize(80, 30);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    bool openWhileShown = false;
    QSignalSpy opening(&button, &CButtonST::menuAboutToOpen);
    // Queued before the click, because the lambda has to run while the menu is open. It notes the
    // state, triggers the choice and closes the menu, so that the click can return.
    QTimer::singleShot(0, [&] {
        openWhileShown = button.IsMenuOpen() && menu.isVisible();
        second->trigger();
        menu.close();
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(openWhileShown);
    EXPECT_EQ(opening.count(), 1);
    EXPECT_EQ(chosen.count(), 1);
    // The open state must be cleared again once the menu has closed.
    EXPECT_FALSE(button.IsMenuOpen());
}

TEST(CButtonST, AWebAddressOpensAsOneUrl) {
    RecordingOpener opener;
    CButtonST button(QStringLiteral("Web"));
    // The space and the semicolon are there to show that the address is neither split nor cut on
    // its way to the opener.
    button.SetURL(QStringLiteral("https://www.orvane.example/a b;ls"));
    button.resize(80, 30);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].toString(), QStringLiteral("https://www.orvane.example/a b;ls"));
    button.SetURL(QString(300, QLatin1Char('x')));
    // Longer addresses are cut: of 300 characters 260 remain.
    EXPECT_EQ(button.GetURL().size(), 260);
    button.SetTooltipText(QStringLiteral("Open the web site"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Open the web site"));
    button.ActivateTooltip(false);
    // Switching the tooltip off empties the widget's own text, so Qt has nothing to show.
    EXPECT_TRUE(button.toolTip().isEmpty());
}

TEST(CButtonST, DisablingTheFocusedButtonMovesTheFocusOn) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new CButtonST(QStringLiteral("First"));
    auto* second = new CButtonST(QStringLiteral("Second"));
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    window.activateWindow();
    // Without an active window hasFocus stays false, whatever setFocus did.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    ASSERT_TRUE(first->hasFocus());
    Enter(first);
    // No leave event is sent here: disabling alone has to pass the focus to the next button and
    // end the hover.
    first->setEnabled(false);
    EXPECT_TRUE(second->hasFocus());
    EXPECT_FALSE(first->IsHovered());
}

TEST(CButtonST, PlaysItsHoverSoundOnEnteringAndItsClickSoundOnAClick) {
    RecordingSounds sounds;
    CButtonST button(QStringLiteral("Sound"));
    button.resize(80, 30);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    Leave(&button);
    Enter(&button); // no sounds set: silence
    Leave(&button);
    EXPECT_TRUE(sounds.played.empty());

    EXPECT_EQ(button.SetSound(QStringLiteral("MenuPopup")), CButtonST::Ok);
    // The second argument selects the click sound. The lower-case name also shows that the lookup
    // ignores case.
    EXPECT_EQ(button.SetSound(QStringLiteral("systemasterisk"), true), CButtonST::Ok);
    Enter(&button);
    Enter(&button); // still over it: once per entry
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"menu-popup"}));
    QTest::mouseClick(&button, Qt::LeftButton);
    // The click adds only its own sound; the hover sound is not repeated, as the pointer never
    // left.
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"menu-popup", "dialog-information"}));
    Leave(&button);

    // A non-flat button never hovers, so only its click sounds.
    sounds.played.clear();
    button.SetFlat(false);
    Enter(&button);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"dialog-information"}));

    // A name without a theme event, and a cleared sound, play nothing.
    sounds.played.clear();
    button.SetFlat(true);
    button.SetSound(QStringLiteral("C:\\Sounds\\ding.wav"));
    button.SetSound(QString(), true);
    // Leaving first makes the next enter a new entry, which would play a hover sound if there were
    // one.
    Leave(&button);
    Enter(&button);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(sounds.played.empty());
    // The name is kept as it was set, even though it has no theme event and stays silent.
    EXPECT_EQ(button.GetSound(), QStringLiteral("C:\\Sounds\\ding.wav"));
}

TEST(DesktopSounds, ThemeEventsForTheProgramsSoundNames) {
    using support::qt::ThemeSoundId;
    const std::pair<const char*, const char*> cases[] = {
        {"SystemAsterisk", "dialog-information"}, {"SystemExclamation", "dialog-warning"},
        {"SystemHand", "dialog-error"},           {"SystemQuestion", "dialog-question"},
        {".Default", "bell"},                     {"MENUCOMMAND", "menu-click"},
    };
    for (const auto& [name, id] : cases) {
        ASSERT_NE(ThemeSoundId(QLatin1String(name)), nullptr) << name;
        EXPECT_STREQ(ThemeSoundId(QLatin1String(name)), id) << name;
    }
    // None of these may match: the empty name, a file name, a known name with something added, and
    // an event id in place of a sound name.
    for (const char* none : {"", "ding.wav", "SystemAsterisk2", "bell"})
        EXPECT_EQ(ThemeSoundId(QLatin1String(none)), nullptr) << none;
}

TEST(DesktopSounds, PlayingWithoutASoundServerNeitherBlocksNorFails) {
    // Whatever the machine has (usually no sound server under test), the
    // sounds are handed over and the player ends cleanly.
    support::qt::DesktopSoundPlayer player;
    // Twenty calls in a row can exceed the four waiting places; Play drops what does not fit
    // instead of blocking.
    for (int i = 0; i < 20; ++i)
        player.Play("button-pressed");
    // An empty id is ignored and starts nothing.
    player.Play("");
    // True means that the queue is empty and no sound is being handed over; it does not tell
    // whether one was heard.
    EXPECT_TRUE(player.Flush(60000));
    // Leaves a sound possibly still waiting when the player is destroyed, so the destructor's
    // bounded wait is exercised too.
    player.Play("dialog-information");
}

} // namespace
