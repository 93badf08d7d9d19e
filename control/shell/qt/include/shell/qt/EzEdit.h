#pragma once
// A multi-line text edit with both scroll bars and no word wrap, read one
// line at a time: each line comes back as UTF-8, cut to its first 1024
// characters (shell/EditLines.h).

#include <QPlainTextEdit>

#include <string>

class CEzEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit CEzEdit(QWidget* parent = nullptr);

    // Lines of the text; a text ending in a line end has an empty last line.
    int GetLineCount() const;
    // The line (empty for one that does not exist) and its length in characters.
    int GetLineText(int line, std::string& text) const;
    // Replaces the whole text; CR LF and LF both end a line.
    void SetText(const std::string& text);
};
