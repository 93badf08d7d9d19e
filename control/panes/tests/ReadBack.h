#pragma once
// A model's display reading, asked and taken back as its view does: the view
// is told on the reader's thread and takes the reading on its own.

#include <chrono>
#include <thread>

// ask() (the display's refresh), then, once the model's reading is back,
// TakeReading(); false when it did not come back within 20 s.
template <class Model, class Ask> bool AskAndTake(Model& model, Ask ask) {
    ask();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (model.ReadingOut()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    model.TakeReading();
    return true;
}

// ask() (an exchange begun on the model's device worker), then, once it is
// back, Take(); false when it did not come back within 20 s.
template <class Model, class Ask> bool ExchangeAndTake(Model& model, Ask ask) {
    ask();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (model.Busy()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    model.Take();
    return true;
}
