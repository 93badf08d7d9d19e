/*
 * RunModal() passes a dialog to the current runner, or to exec() if that is empty;
 * ScopedModalRunner swaps the runner and restores the previous one when destroyed.
 */
#include "panes/qt/ModalRunner.h"

#include <QDialog>

namespace panes {

namespace {
ModalRunner& Current() {
    static ModalRunner runner;
    return runner;
}
} // namespace

int RunModal(QDialog& dialog) {
    if (Current()) return Current()(dialog);
    return dialog.exec();
}

ScopedModalRunner::ScopedModalRunner(ModalRunner runner) : m_previous(std::move(Current())) {
    Current() = std::move(runner);
}

ScopedModalRunner::~ScopedModalRunner() { Current() = std::move(m_previous); }

} // namespace panes
