#pragma once
// How the panes run their modal dialogs: exec() in the program; tests put
// in a runner that drives the dialog and answers its result.

#include <functional>

class QDialog;

namespace panes {

using ModalRunner = std::function<int(QDialog&)>;
int RunModal(QDialog& dialog);
// Installs runner for the life of the object and puts the previous back.
class ScopedModalRunner {
public:
    explicit ScopedModalRunner(ModalRunner runner);
    ~ScopedModalRunner();
    ScopedModalRunner(const ScopedModalRunner&) = delete;
    ScopedModalRunner& operator=(const ScopedModalRunner&) = delete;

private:
    ModalRunner m_previous;
};

} // namespace panes
