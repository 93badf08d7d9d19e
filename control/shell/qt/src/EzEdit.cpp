/*
 * A plain-text edit that hands out its text by line, without wrapping, so that one block of the
 * document is one line.
 */
#include "shell/qt/EzEdit.h"

#include "shell/EditLines.h"

#include <QTextBlock>
#include <QTextDocument>

CEzEdit::CEzEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
}

int CEzEdit::GetLineCount() const {
    return document()->blockCount();
}

// Lines count from 0. A line out of range clears text and returns 0; otherwise the result counts
// the characters left after the cut.
int CEzEdit::GetLineText(int line, std::string& text) const {
    const QTextBlock block = document()->findBlockByNumber(line);
    if (!block.isValid()) {
        text.clear();
        return 0;
    }
    const std::string whole = block.text().toStdString();
    text = std::string(CutEditLine(whole));
    return static_cast<int>(CountEditCharacters(text));
}

void CEzEdit::SetText(const std::string& text) {
    QString plain = QString::fromStdString(text);
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(plain);
}
