#include "support/MessageBox.h"

#include "support/Diagnostics.h"
#include "support/Format.h"

#include <cstdarg>
#include <cstdio>

namespace support {
namespace {

class StandardErrorPresenter : public MessagePresenter {
public:
    int Show(unsigned style, const std::string& title, const std::string& text) override {
        ReportDiagnostic("[" + title + "] " + text);
        return DefaultAnswer(style);
    }
};

std::atomic<MessagePresenter*>& PresenterSlot() {
    static std::atomic<MessagePresenter*> slot{nullptr};
    return slot;
}

std::atomic<const char*>& TitleSlot() {
    static std::atomic<const char*> title{nullptr};
    return title;
}

// How many boxes of AppMessageBox are up (one inside another's modal loop
// counts too).
std::atomic<int>& BoxesOpen() {
    static std::atomic<int> open{0};
    return open;
}

} // namespace

int DefaultAnswer(unsigned style) {
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

void SetMessagePresenter(MessagePresenter* presenter) { PresenterSlot().store(presenter); }

MessagePresenter& CurrentMessagePresenter() {
    static StandardErrorPresenter fallback;
    MessagePresenter* p = PresenterSlot().load();
    return p ? *p : fallback;
}

int RecordingPresenter::Show(unsigned style, const std::string& title, const std::string& text) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_boxes.push_back(Box{style, title, text});
    if (!m_answers.empty()) {
        int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    return DefaultAnswer(style);
}

void RecordingPresenter::QueueAnswer(int answer) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_answers.push_back(answer);
}

std::vector<RecordingPresenter::Box> RecordingPresenter::Boxes() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_boxes;
}

size_t RecordingPresenter::Count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_boxes.size();
}

void RecordingPresenter::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_boxes.clear();
    m_answers.clear();
}

void SetMessageBoxTitle(const char* title) { TitleSlot().store(title); }

const char* MessageBoxTitle() {
    const char* title = TitleSlot().load();
    return title ? title : kMessageBoxTitle;
}

ScopedMessagePresenter::ScopedMessagePresenter(MessagePresenter* presenter)
    : m_previous(PresenterSlot().exchange(presenter)) {}

ScopedMessagePresenter::~ScopedMessagePresenter() { PresenterSlot().store(m_previous); }

} // namespace support

bool AppMessageBoxIsOpen() { return support::BoxesOpen().load() > 0; }

int AppMessageBox(unsigned style, const char* format, ...) {
    // Every box is handed to the presenter, also while another one is up: a
    // box asked for then (from a timer inside the open box's loop, or from
    // another thread) may say something nobody else will, and is never
    // dropped. The presenter decides when it comes up.
    support::BoxesOpen().fetch_add(1);
    // Counted down however the box ends, so that a presenter that throws
    // does not leave a box counted as open.
    struct CountDown {
        ~CountDown() { support::BoxesOpen().fetch_sub(1); }
    } countDown;

    va_list args;
    va_start(args, format);
    std::string text = support::FormatV(format, args);
    va_end(args);

    return support::CurrentMessagePresenter().Show(style | MB_TOPMOST, support::MessageBoxTitle(),
                                                   text);
}
