#pragma once
// What the offscreen tests of the service pages share: an instrument without
// comms, acquisition or channels for the form, the waits on the service
// worker and the event loop, an answer to the service password prompt, and
// the fixtures that open pages in a device window.

#include "service/ServiceSequences.h"
#include "service/qt/DeviceThread.h"

#include "ScanHarness.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/SmartEdit.h"
#include "support/Clock.h"
#include "support/MessageBox.h"
#include "support/ServicePassword.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace service::test {

struct NoServiceDevices : service::ServiceDevices {
    bool HasComms() override { return false; }
    bool CommsBusy() override { return false; }
    ResultCode SystemReset() override { return 0; }
    bool HasAcquire() override { return false; }
    bool InitialiseAcquire() override { return false; }
    ResultCode CalibrateZeroOffsets() override { return 0; }
    bool AcquireBusy() override { return false; }
    bool HasChannel(int) override { return false; }
    ResultCode GetHV(int, double*) override { return 1; }
    ResultCode SetHV(int, double) override { return 0; }
    bool GetOperatingState(int) override { return false; }
};

// Runs the worker and the event loop until done answers true (at most
// boundMs).
inline bool Until(CDeviceThread& thread, const std::function<bool()>& done,
                  int boundMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < boundMs) {
        thread.Worker().WaitIdle(std::chrono::milliseconds(50));
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done())
            return true;
    }
    return false;
}

// Lets the worker finish what is queued and the posts it made arrive.
inline void Settle(CDeviceThread& thread, int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        thread.Worker().WaitIdle(std::chrono::seconds(60));
        QApplication::processEvents();
    }
}

// Answers the next modal dialog (the service password) with text, then OK.
inline void AnswerPassword(const QString& text) {
    QTimer::singleShot(0, [text] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        const QList<QLineEdit*> edits = modal->findChildren<QLineEdit*>();
        ASSERT_FALSE(edits.isEmpty());
        edits[0]->setText(text);
        static_cast<QDialog*>(modal)->accept();
    });
}

// The program's main window as the pages see it: it keeps every private
// message posted to it, words and typed values alike.
class RecordingMainWindow : public MessageWindow<QWidget> {
public:
    // The last message of that number, or null.
    const PrivateMessage* Last(unsigned message) const {
        for (auto it = heard.rbegin(); it != heard.rend(); ++it)
            if (it->message == message)
                return &*it;
        return nullptr;
    }

    std::vector<PrivateMessage> heard;

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override {
        heard.push_back(PrivateMessage::Words(message, wParam, lParam));
        return 0;
    }
    intptr_t OnMessageValue(const PrivateMessage& message) override {
        heard.push_back(message);
        return 0;
    }
};

// The texts of the boxes a presenter has shown.
inline std::vector<std::string> BoxTexts(const support::RecordingPresenter& boxes) {
    std::vector<std::string> texts;
    for (const auto& box : boxes.Boxes())
        texts.push_back(box.text);
    return texts;
}

// A device window with its worker, the service password "Secret1" stored in
// a settings folder of the test's own, and a presenter that records the boxes.
class ServicePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settingsDir.path());
        QSettings settings(QSettings::SystemScope, "Orvane Ltd", "Quellmark");
        settings.setValue("Service/Password",
                          QString::fromStdString(support::HashServicePassword("Secret1")));
        settings.sync();
        thread = std::make_unique<CDeviceThread>(support::SystemClock(),
                                                 std::make_shared<NoServiceDevices>());
        thread->Open();
        form = thread->Form();
    }
    void TearDown() override { thread.reset(); }

    void Authorise() {
        std::string typed = "Secret1";
        ASSERT_TRUE(form->PasswordRules().Enter(typed));
    }
    // Opens the page as the form does and lets it settle.
    template <class Page> Page* Open(int typeId) {
        CDialogQel* page = form->OpenPageById(typeId);
        Settle(*thread);
        return dynamic_cast<Page*>(page);
    }
    // The texts of the boxes shown so far.
    std::vector<std::string> Texts() const { return BoxTexts(boxes); }

    QTemporaryDir settingsDir;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed{&boxes};
    std::unique_ptr<CDeviceThread> thread;
    CDeviceForm* form = nullptr;
};

// The same on the emulated instrument, built once for each suite.
class EmulatedServicePageTest : public ServicePageTest {
protected:
    static void SetUpTestSuite() { instrument = new scanharness::EmulatedInstrument(); }
    static void TearDownTestSuite() {
        delete instrument;
        instrument = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(instrument->Ok()) << instrument->Error();
        ServicePageTest::SetUp();
    }

    static inline scanharness::EmulatedInstrument* instrument = nullptr;
};

// Texts a field may hold that are no value to send: empty, letters, a
// letter after a number, below and beyond most ranges (a field whose range
// holds one of them skips it). An edit linked to a
// slider refuses the last two as they are typed (with its sound) and shows
// its limit instead; the others stay, and the command must refuse them.
inline const char* const kNoValueTexts[] = {"", "abc", "12abc", "-5", "99999999999"};

struct FieldCase {
    const char* name; // as the warning names it
    CSmartEdit* edit;
    QPushButton* button;
};

// Types each text into each field and presses the field's button: a text
// the edit keeps is refused with a warning that names the field, and the
// instrument's state (snapshot) stays as it was; one the edit refused as
// typed is never in the field to be sent.
template <class Snapshot>
void ExpectNothingSent(CDeviceThread& thread, support::RecordingPresenter& boxes,
                       const std::vector<FieldCase>& fields, Snapshot snapshot) {
    const auto before = snapshot();
    for (const FieldCase& f : fields) {
        ASSERT_NE(f.edit, nullptr) << f.name;
        ASSERT_NE(f.button, nullptr) << f.name;
        ASSERT_TRUE(f.button->isEnabled()) << f.name;
        const QString good = f.edit->text();
        for (const char* text : kNoValueTexts) {
            if (f.edit->Model().ReadField(text))
                continue; // a value of this field ("-5" for an offset)
            SCOPED_TRACE(std::string(f.name) + " \"" + text + "\"");
            boxes.Clear();
            const int sounds = CSmartEdit::RefusalCount();
            f.edit->setText(QString::fromLatin1(text));
            if (f.edit->text() == QString::fromLatin1(text)) {
                f.button->click();
                Settle(thread);
                const std::vector<std::string> shown = BoxTexts(boxes);
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_NE(shown[0].find(std::string("\"") + f.name + "\""), std::string::npos)
                    << shown[0];
            } else {
                EXPECT_GT(CSmartEdit::RefusalCount(), sounds);
                EXPECT_NE(f.edit->text(), QString::fromLatin1(text));
            }
            EXPECT_EQ(snapshot(), before);
            f.edit->setText(good);
        }
    }
}


} // namespace service::test
