#pragma once
// What the panes' view tests share: a main form view that records what the
// panes send it, engine events fired from a worker thread as the task
// worker fires them, a fixture for the CD pages and their dialogs, a
// fixture for runs on the emulated instrument, and the signal-mode pane
// brought to one page.

#include "panes/qt/SignalWin.h"

#include "../../tests/CDPagesFakes.h"
#include "ScanHarness.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "shell/qt/PrivateMessage.h"
#include "support/MessageBox.h"

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace panestest {

// A main form view that records the private messages it gets.
class RecordingView : public MessageWindow<QWidget> {
public:
    std::vector<std::tuple<unsigned, uintptr_t, intptr_t>> messages;
    bool Got(unsigned message, uintptr_t wParam, intptr_t lParam) const {
        for (const auto& [m, w, l] : messages)
            if (m == message && w == wParam && l == lParam) return true;
        return false;
    }
    bool GotLParam(unsigned message, intptr_t lParam) const {
        for (const auto& [m, w, l] : messages)
            if (m == message && l == lParam) return true;
        return false;
    }

protected:
    intptr_t OnPrivateMessage(unsigned m, uintptr_t w, intptr_t l) override {
        messages.emplace_back(m, w, l);
        return 0;
    }
};

// The objects at or under root with a timer running (a QTimer, or a timer
// of the object's own such as a caret's blink), by class and object name:
// what wakes the program while nothing happens.
inline std::vector<std::string> RunningTimers(QObject* root) {
    std::vector<std::string> running;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(root->thread());
    QList<QObject*> objects = root->findChildren<QObject*>();
    objects.prepend(root);
    for (QObject* object : objects) {
        if (dispatcher && !dispatcher->registeredTimers(object).isEmpty())
            running.push_back(std::string(object->metaObject()->className()) + " " +
                              object->objectName().toStdString());
    }
    return running;
}

// Engine events come from the task worker in the program.
inline void FireFromWorker(int id) {
    std::thread([id] { FireEngineEvent(id, static_cast<uint32_t>(id), 0); }).join();
    QCoreApplication::processEvents();
}

// A CD background in the raw form a background run leaves: 200, 210 and
// 220 nm, the DC detector at 1 V, the AC detector at the values given.
inline DataStore RawCdBackground(const std::array<float, 3>& ac) {
    DataStore s;
    s.AddProperty("Voltage");
    s.AddProperty("HV");
    s.AddDimension(Dimension("Wavelength", 200.0, 220.0, 3));
    s.AddDimension(Dimension("Channel", 4.0, 5.0, 2));
    s.InitialiseStorage();
    for (int i = 0; i < 3; ++i) {
        s.SetDimensionPosition(1, 0);
        s.SetDataValue(0, 0, i, 1.0f);
        s.SetDimensionPosition(1, 1);
        s.SetDataValue(0, 0, i, ac[i]);
    }
    s.SetDimensionPosition(1, 0);
    return s;
}

// The CD pages and their dialogs: boxes recorded, a configuration root with
// the CD calibration value and the absorbance auto-HV file, the program's
// temporary folder below the root, a view; at the end the process-wide
// values and engine events are reset and the temporary folder put back.
class CDPagesViewFixture : public ::testing::Test {
protected:
    CDPagesViewFixture() {
        if (const char* t = std::getenv("TMPDIR")) oldTmp = t;
        setenv("TMPDIR", config.Root().c_str(), 1);
        config.Write("mdeg.conf", "1000\n");
        config.Write("AutoABS.conf", "0.5\n");
    }
    ~CDPagesViewFixture() override {
        ResetProcessValues();
        ResetAcquireEvents();
        if (oldTmp.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", oldTmp.c_str(), 1);
    }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    ConfigRootFolder config;
    RecordingView view;
    std::string oldTmp;
};

// A run on the emulated instrument (KORALSIM): message boxes recorded, the
// instrument built (the test stops when it cannot be), engine events and
// process-wide values as at start.
class OnEmulator : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(instrument.Ok()) << instrument.Error();
        ResetAcquireEvents();
        ResetProcessValues();
    }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    scanharness::EmulatedInstrument instrument;
};

// Builds the pane's pages, make() giving page pageId (the others stay
// unbuilt), and selects the mode named text as the user would. Null (after
// a failure) when the page or the mode is missing.
template <class Page, class Make>
Page* ShowSignalPage(CSignalWin& pane, unsigned pageId, const QString& text, Make make) {
    Page* page = nullptr;
    pane.Init([&](unsigned id) -> CSignalPage* {
        if (id != pageId) return nullptr;
        return page = make();
    });
    const int index = pane.ModeCombo()->findText(text);
    if (!page || index < 0) {
        ADD_FAILURE() << "no page for the mode " << text.toStdString();
        return nullptr;
    }
    pane.ModeCombo()->setCurrentIndex(index);
    pane.Model().OnModeSelChange(index);
    return page;
}

} // namespace panestest
