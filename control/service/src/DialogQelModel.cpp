/*
 * Tracks whether a dialog is busy, calling its hooks only when that state changes, and words the
 * question for closing it while jobs run.
 */
#include "service/DialogQelModel.h"

#include "support/Format.h"

namespace service {

DialogQelModel::~DialogQelModel() {
    TerminateJobs();
    EndBusy();
}

std::string DialogQelModel::CloseQuestion() const {
    const int count = JobCount();
    // An empty text means there is nothing to ask.
    if (count == 0)
        return {};
    return m_title + "\n" +
           support::Format("Warning: %d background jobs are running !\nclose the window immediately ?",
                           count);
}

void DialogQelModel::SetBusyHooks(std::function<void()> begin, std::function<void()> end) {
    m_beginBusy = std::move(begin);
    m_endBusy = std::move(end);
}

void DialogQelModel::BeginBusy() {
    // Begins are not counted: repeated calls fire the hook once, and one EndBusy ends them all.
    if (m_busy.exchange(true))
        return;
    if (m_beginBusy)
        m_beginBusy();
}

void DialogQelModel::EndBusy() {
    if (!m_busy.exchange(false))
        return;
    if (m_endBusy)
        m_endBusy();
}

} // namespace service
