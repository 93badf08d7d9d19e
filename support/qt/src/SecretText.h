#pragma once
// Taking a typed password out of its edit so that as few copies as possible
// remain: the edit is emptied (with its undo history), the text becomes one
// UTF-8 string on the heap, and the intermediate copies are overwritten.

#include "support/SignOn.h"

#include <QByteArray>
#include <QLineEdit>
#include <QString>

#include <memory>
#include <string>

namespace support::qt {

inline void WipeText(QString& text) {
    if (!text.isEmpty())
        text.fill(QChar(u'\0'));
    text.clear();
}

inline void WipeBytes(QByteArray& bytes) {
    if (!bytes.isEmpty())
        bytes.fill('\0');
    bytes.clear();
}

inline std::shared_ptr<std::string> TakeSecret(QLineEdit* edit) {
    QString typed = edit->text();
    edit->setText(QString());
    QByteArray utf8 = typed.toUtf8();
    auto secret = std::make_shared<std::string>(utf8.constData(), static_cast<size_t>(utf8.size()));
    WipeBytes(utf8);
    WipeText(typed);
    return secret;
}

} // namespace support::qt
