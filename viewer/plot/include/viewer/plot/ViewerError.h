#pragma once
// QMViewerError: the viewer's error object, thrown with one message text.

#include <string>

class QMViewerError {
public:
    // The message is "Unknown error.".
    QMViewerError();
    explicit QMViewerError(std::string message);
    virtual ~QMViewerError();

    const std::string& Message() const { return m_message; }

private:
    std::string m_message;
};
