#pragma once
// A thread-safe log of calls as text, "name(a,b)", that the test doubles
// record into and the tests read back and count.

#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

class CallLog {
public:
    void Record(std::string call) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.push_back(std::move(call));
    }
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }
    // Calls whose text begins with prefix ("PMU4::SetHV" or "PMU4::SetHV(0)").
    std::vector<std::string> CallsOf(std::string_view prefix) const {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::string> out;
        for (const std::string& call : m_calls) {
            if (call.starts_with(prefix)) {
                out.push_back(call);
            }
        }
        return out;
    }
    int Count(std::string_view prefix) const { return static_cast<int>(CallsOf(prefix).size()); }
    bool Called(std::string_view prefix) const { return Count(prefix) > 0; }
    // Index of the first call beginning with prefix, -1 when none: for
    // checking the order of two calls.
    int IndexOf(std::string_view prefix) const {
        std::lock_guard<std::mutex> hold(m_lock);
        for (size_t i = 0; i < m_calls.size(); ++i) {
            if (m_calls[i].starts_with(prefix)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.clear();
    }

    // "name(a,b)" with the arguments in their default stream form.
    template <class... Args> static std::string Text(const std::string& name, const Args&... args) {
        std::ostringstream out;
        out << name << '(';
        const char* separator = "";
        ((out << separator << args, separator = ","), ...);
        (void)separator; // unused without arguments
        out << ')';
        return out.str();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
};
