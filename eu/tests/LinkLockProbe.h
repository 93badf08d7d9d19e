#pragma once
// A message presenter that, each time a box is shown, checks from a second
// thread (standing in for the GUI) whether the link lock is free, and then
// answers the box with a fixed button.

#include "eu/EUDevice3.h"

#include "support/MessageBox.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace eutest {

class LinkLockProbe : public support::MessagePresenter {
public:
    explicit LinkLockProbe(int answer) : m_answer(answer) {}

    int Show(unsigned, const std::string&, const std::string&) override {
        std::thread gui([this] {
            std::unique_lock<std::recursive_mutex> hold(EUDevice3::LinkLock(), std::try_to_lock);
            lockFree = hold.owns_lock();
        });
        gui.join();
        ++shown;
        return m_answer;
    }

    std::atomic<bool> lockFree{false};
    int shown = 0;

private:
    int m_answer;
};

} // namespace eutest
