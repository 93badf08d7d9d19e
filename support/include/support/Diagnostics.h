#pragma once
// Diagnostic lines of library code. Library code never writes to standard
// error itself: it reports each line here, and the line goes to the installed
// sink - standard error unless a program has sent it to its log or a test is
// capturing it.

#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Receives diagnostic lines, one call per line, without the line end. Calls
// are serialised; a sink must not report diagnostics itself.
class DiagnosticSink {
public:
    virtual ~DiagnosticSink() = default;
    virtual void Write(std::string_view line) = 0;
};

// Reports one line (the line end is added by the sink where it needs one).
void ReportDiagnostic(std::string_view line);

// Installs the sink (not owned) and answers the one it replaces; null puts
// back standard error. The old sink is no longer called once this returns.
DiagnosticSink* SetDiagnosticSink(DiagnosticSink* sink);

// Builds one line with stream insertions in the C locale and reports it when
// the object goes away:  DiagnosticLine() << "reading " << n << " comments";
class DiagnosticLine {
public:
    DiagnosticLine();
    ~DiagnosticLine();
    DiagnosticLine(const DiagnosticLine&) = delete;
    DiagnosticLine& operator=(const DiagnosticLine&) = delete;

    template <typename T> DiagnosticLine& operator<<(const T& value) {
        m_text << value;
        return *this;
    }

private:
    std::ostringstream m_text;
};

// Collects every diagnostic line reported during its life instead of letting
// it reach the previous sink, which it puts back at the end.
class ScopedDiagnosticCapture : public DiagnosticSink {
public:
    ScopedDiagnosticCapture();
    ~ScopedDiagnosticCapture() override;
    ScopedDiagnosticCapture(const ScopedDiagnosticCapture&) = delete;
    ScopedDiagnosticCapture& operator=(const ScopedDiagnosticCapture&) = delete;

    void Write(std::string_view line) override;

    std::vector<std::string> Lines() const;
    // The lines, each followed by "\n", as standard error would show them.
    std::string Text() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
    DiagnosticSink* m_previous;
};

} // namespace support
