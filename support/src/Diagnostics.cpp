/*
 * Passes diagnostic lines to one sink for the process, standard error unless another is installed.
 * DiagnosticLine collects a text and reports it when it is destroyed; ScopedDiagnosticCapture
 * installs itself as the sink, keeps the lines and puts the previous sink back at its end.
 */
#include "support/Diagnostics.h"

#include <cstdio>
#include <locale>

namespace support {
namespace {

class StandardErrorSink : public DiagnosticSink {
public:
    void Write(std::string_view line) override {
        // One write for the line and its end, so that lines from several
        // threads do not interleave.
        std::string text(line);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
};

struct SinkState {
    std::mutex lock;
    DiagnosticSink* sink = nullptr;
};

// Never destroyed: objects with static storage report diagnostics from their
// destructors too.
SinkState& State() {
    static SinkState* state = new SinkState;
    return *state;
}

DiagnosticSink& StandardError() {
    static StandardErrorSink* sink = new StandardErrorSink;
    return *sink;
}

} // namespace

// The sink writes with the lock held, so its Write must not report a diagnostic itself: the lock
// is not recursive.
void ReportDiagnostic(std::string_view line) {
    SinkState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    DiagnosticSink* sink = state.sink ? state.sink : &StandardError();
    sink->Write(line);
}

// Waits for a line being written, so the previous sink is no longer in use on return. Null brings
// back standard error.
DiagnosticSink* SetDiagnosticSink(DiagnosticSink* sink) {
    SinkState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    DiagnosticSink* previous = state.sink;
    state.sink = sink;
    return previous;
}

DiagnosticLine::DiagnosticLine() {
    // Keeps numbers free of the digit grouping and decimal comma of a global locale.
    m_text.imbue(std::locale::classic());
}

DiagnosticLine::~DiagnosticLine() {
    // An exception leaving a destructor would end the program.
    try {
        ReportDiagnostic(m_text.view());
    } catch (...) {
        // A diagnostic that cannot be reported is dropped.
    }
}

ScopedDiagnosticCapture::ScopedDiagnosticCapture() : m_previous(SetDiagnosticSink(this)) {}

ScopedDiagnosticCapture::~ScopedDiagnosticCapture() {
    SetDiagnosticSink(m_previous);
}

void ScopedDiagnosticCapture::Write(std::string_view line) {
    // The reporting lock does not cover this object's readers, which may run in another thread;
    // hence a lock of its own.
    std::lock_guard<std::mutex> hold(m_lock);
    m_lines.emplace_back(line);
}

std::vector<std::string> ScopedDiagnosticCapture::Lines() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lines;
}

std::string ScopedDiagnosticCapture::Text() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::string text;
    for (const std::string& line : m_lines) {
        text += line;
        text += '\n';
    }
    return text;
}

void ScopedDiagnosticCapture::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_lines.clear();
}

} // namespace support
