#pragma once
// User messages. Every box of both programs goes through one presenter: the
// programs install one that shows the box on the GUI thread, tests install a
// RecordingPresenter, and without one the text goes to the diagnostics sink
// (support/Diagnostics.h) as "[title] text".

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// Box styles and answers, with the values the stored settings and callers use.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_TYPEMASK = 0xF,
    MB_ICONHAND = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON2 = 0x100,
    MB_SYSTEMMODAL = 0x1000,
    MB_TASKMODAL = 0x2000,
    MB_SETFOREGROUND = 0x10000,
    MB_TOPMOST = 0x40000,
};

enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

namespace support {

// Shows one modal box and answers the button pressed.
class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    virtual int Show(unsigned style, const std::string& title, const std::string& text) = 0;
};

// The answer a box gives when nobody can press a button: the button that
// does not go ahead (Cancel, No, Abort), or OK for a plain message.
int DefaultAnswer(unsigned style);

// Installs the presenter (not owned); null puts back the standard-error one.
void SetMessagePresenter(MessagePresenter* presenter);
MessagePresenter& CurrentMessagePresenter();

// Records every box and answers from a queue of scripted answers, falling
// back to DefaultAnswer. Safe to use from several threads.
class RecordingPresenter : public MessagePresenter {
public:
    struct Box {
        unsigned style;
        std::string title;
        std::string text;
    };

    int Show(unsigned style, const std::string& title, const std::string& text) override;

    void QueueAnswer(int answer);
    std::vector<Box> Boxes() const;
    size_t Count() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<Box> m_boxes;
    std::deque<int> m_answers;
};

// Installs a presenter for the life of the object and puts the previous one back.
class ScopedMessagePresenter {
public:
    explicit ScopedMessagePresenter(MessagePresenter* presenter);
    ~ScopedMessagePresenter();
    ScopedMessagePresenter(const ScopedMessagePresenter&) = delete;
    ScopedMessagePresenter& operator=(const ScopedMessagePresenter&) = delete;

private:
    MessagePresenter* m_previous;
};

// Title of the control program's boxes.
inline constexpr const char* kMessageBoxTitle = "Quellmark";

// The title of AppMessageBox's boxes: kMessageBoxTitle unless the program
// named its own (the viewer: "Qel-Data"). title must live as long as the
// process (a literal); null gives kMessageBoxTitle again.
void SetMessageBoxTitle(const char* title);
const char* MessageBoxTitle();

} // namespace support

// Formats the text printf-style and shows it titled MessageBoxTitle(), adding
// MB_TOPMOST to the style, and answers the button pressed. A box asked for
// while another one is open, on any thread, is shown all the same (the
// program's presenter shows it after the open one, or over it when the
// caller is inside the open box's own loop); none is ever dropped.
int AppMessageBox(unsigned style, const char* format, ...) __attribute__((format(printf, 2, 3)));

// True while a box of AppMessageBox is open (or waits for its turn).
bool AppMessageBoxIsOpen();
