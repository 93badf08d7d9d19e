// What one pane tells the others goes through the view: the program's
// frame with every pane the program places (no instrument), each
// notification posted to the view as its pane posts it, and what each
// placed pane then receives.

#include "PaneFactory.h"

#include "panes/CcdPageModel.h"
#include "panes/MonoPageModel.h"
#include "panes/SignalModeModel.h"
#include "panes/qt/MiscWin.h"
#include "panes/qt/MonoWnd.h"
#include "panes/qt/RuleCtrl.h"
#include "panes/qt/SamplingWin.h"
#include "panes/qt/SequencerWin.h"
#include "panes/qt/ShuWin.h"
#include "panes/qt/SignalWin.h"
#include "panes/qt/TcuWin.h"

#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/ZirvanXPView.h"
#include "support/MessageBox.h"
#include "support/qt/Settings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Message = std::tuple<unsigned, uintptr_t, intptr_t>;

// Every private message a pane is handed, as it arrives.
class PaneInbox : public QObject {
public:
    bool eventFilter(QObject* pane, QEvent* event) override {
        if (PrivateMessageEvent* m = AsPrivateMessage(event))
            received[pane].emplace_back(m->Message(), m->WParam(), m->LParam());
        return false;
    }
    // What pane received of message.
    std::vector<Message> Of(QObject* pane, unsigned message) const {
        std::vector<Message> out;
        const auto it = received.find(pane);
        if (it == received.end())
            return out;
        for (const Message& m : it->second)
            if (std::get<0>(m) == message)
                out.push_back(m);
        return out;
    }
    std::map<QObject*, std::vector<Message>> received;
};

template <class Pane> Pane* PaneIn(CZirvanXPView& view, int place) {
    return view.PanePlace(place)->findChild<Pane*>(QString(), Qt::FindDirectChildrenOnly);
}

struct PaneRelayTest : ::testing::Test {
    void SetUp() override {
        // The modes of the signal pane this instrument offers.
        auto user = support::qt::UserSettings();
        user->beginGroup(QString::fromLatin1(SignalModeModel::kOptionsSection));
        user->remove(QString());
        const char* modes[] = {"Circular Dichroism", "Fluorescence", "CCD"};
        for (int i = 0; i < 3; ++i)
            user->setValue(QString::number(i), QString::fromLatin1(modes[i]));
        user->setValue(QString::fromLatin1(SignalModeModel::kEntriesKey), 3);
        user->endGroup();
        user->sync();

        InstallPanes(view);
        signal = PaneIn<CSignalWin>(view, 0);
        mono = PaneIn<CMonoWnd>(view, 4);
        sequencer = PaneIn<CSequencerWin>(view, 7);
        placed = {signal,
                  PaneIn<CMiscWin>(view, 1),
                  PaneIn<CSHUWin>(view, 2),
                  PaneIn<CTCUWin>(view, 3),
                  mono,
                  PaneIn<CSamplingWin>(view, 5),
                  PaneIn<CSeqRepWin>(view, 6),
                  sequencer};
        for (QObject* pane : placed) {
            ASSERT_NE(pane, nullptr);
            pane->installEventFilter(&inbox);
        }
        frame.show();
        Settle();
    }
    void TearDown() override {
        auto user = support::qt::UserSettings();
        user->remove(QString::fromLatin1(SignalModeModel::kOptionsSection));
    }
    // Lets the posts of the panes and the view's relays arrive.
    static void Settle() {
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents();
    }
    // Chooses a signal mode in the combo box, as the user does.
    void ChooseMode(const char* text) {
        QComboBox* combo = signal->ModeCombo();
        const int index = combo->findText(QString::fromLatin1(text));
        ASSERT_GE(index, 0) << text;
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        Settle();
    }

    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    AppServices services;
    CMainFrame frame;
    CZirvanXPView& view = *frame.View();
    PaneInbox inbox;
    CSignalWin* signal = nullptr;
    CMonoWnd* mono = nullptr;
    CSequencerWin* sequencer = nullptr;
    std::vector<QObject*> placed;
};

TEST_F(PaneRelayTest, EveryNotificationReachesEveryPlacedPane) {
    // Each row as its pane posts it to the view: the message itself, or
    // wrapped in a relay request; and the value every pane must receive.
    struct Row {
        const char* sender;
        unsigned posted;
        uintptr_t wParam;
        intptr_t lParam;
        unsigned relayed;
        intptr_t value;
    } rows[] = {
        {"HV set-up result", WM_RELAY_TO_PANES, WM_HV_SETUP_RESULT, 3, WM_HV_SETUP_RESULT, 3},
        {"HV set-up result (direct)", WM_HV_SETUP_RESULT, 0, 4, WM_HV_SETUP_RESULT, 4},
        {"misc pane, HV set-up modified", WM_RELAY_TO_PANES, WM_HV_SETUP_MODIFIED, 0,
         WM_HV_SETUP_MODIFIED, 0},
        {"HV set-up modified (direct)", WM_HV_SETUP_MODIFIED, 0, 1, WM_HV_SETUP_MODIFIED, 1},
        {"HV set-up closed", WM_HV_SETUP_CLOSED, 0, 2, WM_HV_SETUP_CLOSED, 2},
        {"PDA page, move the monochromator", WM_MONO_NOTIFY_4C9, 0, 0, WM_MONO_NOTIFY_4C9, 0},
        {"mono page, moved", WM_RELAY_TO_PANES, WM_MONO_NOTIFY_4C9, 5, WM_MONO_NOTIFY_4C9, 5},
        {"excitation page", WM_MONO_NOTIFY_4CE, 0, 7, WM_MONO_NOTIFY_4CE, 7},
        {"time base, pressure hold", WM_SHU_NOTIFY, 0, 1, WM_SHU_NOTIFY, 1},
        {"signal pane, page shown", WM_SIGNAL_PAGE_CHANGED, 0, 113, WM_SIGNAL_PAGE_CHANGED, 113},
        {"signal pane, units", WM_SIGNAL_UNITS, 0, 6, WM_SIGNAL_UNITS, 6},
        {"time base, points", WM_SAMPLING_NOTIFY_531, 0, 120, WM_SAMPLING_NOTIFY_531, 120},
        {"mono page, points", WM_RELAY_TO_PANES, WM_SAMPLING_NOTIFY_531, 61,
         WM_SAMPLING_NOTIFY_531, 61},
        // The CCD page: integration time (ms) and scans to average; the panes
        // hear the time of one spectrum.
        {"CCD page, spectrum time", WM_SAMPLING_NOTIFY_52E, 65, 3, WM_SAMPLING_NOTIFY_52E, 195},
        {"CCD page, one scan", WM_SAMPLING_NOTIFY_52E, 1000, 1, WM_SAMPLING_NOTIFY_52E, 1000},
    };
    for (const Row& row : rows) {
        inbox.received.clear();
        PostPrivateMessage(&view, row.posted, row.wParam, row.lParam);
        Settle();
        for (QObject* pane : placed) {
            EXPECT_EQ(inbox.Of(pane, row.relayed),
                      (std::vector<Message>{{row.relayed, row.relayed, row.value}}))
                << row.sender << " -> " << pane->metaObject()->className();
        }
    }
}

TEST_F(PaneRelayTest, SignalPagesSetTheSequencerAndTheMonochromator) {
    QGroupBox* monoGroup = mono->StandardPage()->findChild<QGroupBox*>();
    ASSERT_NE(monoGroup, nullptr);
    EXPECT_EQ(monoGroup->title(), QString::fromLatin1(MonoPageModel::kMonoCaption));

    // The CCD page: the spectra come from the CCD, the sequencer's modes are
    // not the user's to choose, and every pane heard of the page.
    inbox.received.clear();
    ChooseMode("CCD");
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.SequencingMode() == 4; }, 5000));
    EXPECT_EQ(sequencer->Model().Mode(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(sequencer->ModeButton(i)->isEnabled()) << i;
    for (QObject* pane : placed) {
        const auto got = inbox.Of(pane, WM_SIGNAL_PAGE_CHANGED);
        EXPECT_EQ(got, (std::vector<Message>{
                           {WM_SIGNAL_PAGE_CHANGED, WM_SIGNAL_PAGE_CHANGED, SigCCDWinModel::kPageId}}))
            << pane->metaObject()->className();
        EXPECT_FALSE(inbox.Of(pane, WM_SEQUENCING_MODE).empty()) << pane->metaObject()->className();
    }

    // Fluorescence: the monochromator of the scan is the excitation one, and
    // the sequencer's modes are the user's again.
    ChooseMode("Fluorescence");
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.SequencingMode() != 4; }, 5000));
    EXPECT_EQ(monoGroup->title(), QString::fromLatin1(MonoPageModel::kExcitationCaption));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sequencer->ModeButton(i)->isEnabled()) << i;

    ChooseMode("Circular Dichroism");
    EXPECT_EQ(monoGroup->title(), QString::fromLatin1(MonoPageModel::kMonoCaption));
}

} // namespace

// A device page tells the main window of the monochromator's wavelength as
// it sets, parks or moves its drives: the monochromator pane shows it, or
// says it does not know it (a park) and keeps the wavelength typed for the
// next Set or run.
TEST_F(PaneRelayTest, TheDevicePagesWavelengthReachesTheMonochromatorPane) {
    CMonoWin* page = mono->StandardPage();
    QGroupBox* monoGroup = page->findChild<QGroupBox*>();
    ASSERT_NE(monoGroup, nullptr);
    const auto wavelengthShown = [&] { return page->WavelengthEdit()->text().toStdString(); };

    PostPrivateMessage(&frame, PrivateMessage::Make<WM_MONO_WAVELENGTH>({412.5}));
    Settle();
    EXPECT_EQ(wavelengthShown(), "412.5");
    EXPECT_EQ(monoGroup->title().toStdString(), MonoPageModel::kMonoCaption);

    PostPrivateMessage(&frame, PrivateMessage::Make<WM_MONO_WAVELENGTH>({std::nan("")}));
    Settle();
    EXPECT_EQ(monoGroup->title().toStdString(), "Monochromator - wavelength not known");
    EXPECT_EQ(wavelengthShown(), "412.5");

    PostPrivateMessage(&frame, PrivateMessage::Make<WM_MONO_BANDWIDTH>({2.0}));
    PostPrivateMessage(&frame, PrivateMessage::Make<WM_MONO_WAVELENGTH>({300.0}));
    Settle();
    EXPECT_EQ(monoGroup->title().toStdString(), MonoPageModel::kMonoCaption);
    EXPECT_EQ(wavelengthShown(), "300.0");
    EXPECT_EQ(page->Model().bandwidthText, "2.0");
}
