#include "shell/qt/DataExchange.h"

#include "shell/DataExchangeRules.h"
#include "shell/EditLines.h"
#include "support/MessageBox.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QValidator>

namespace {

// Refuses a typed text longer than the limit unless it is no longer than the
// text already there (so a long text the program set can still be shortened).
class TypedLengthValidator : public QValidator {
public:
    TypedLengthValidator(QLineEdit* edit, int count) : QValidator(edit), m_edit(edit), m_count(count) {}

    State validate(QString& input, int&) const override {
        const size_t length = CountEditCharacters(input.toStdString());
        if (length <= static_cast<size_t>(m_count))
            return Acceptable;
        if (m_edit && length <= CountEditCharacters(m_edit->text().toStdString()))
            return Acceptable;
        return Invalid;
    }

    int Count() const { return m_count; }

private:
    QPointer<QLineEdit> m_edit;
    int m_count;
};

} // namespace

void LimitTypedText(QLineEdit* edit, int count) {
    if (!edit)
        return;
    if (auto* existing = dynamic_cast<const TypedLengthValidator*>(edit->validator()))
        if (existing->Count() == count)
            return;
    edit->setValidator(new TypedLengthValidator(edit, count));
}

void DataExchange::Check(QAbstractButton* box, int& value) {
    if (m_failed || !box)
        return;
    if (m_save)
        value = box->isChecked() ? 1 : 0;
    else
        box->setChecked(value != 0);
}

void DataExchange::Radio(const std::vector<QAbstractButton*>& group, int& value) {
    if (m_failed)
        return;
    if (m_save) {
        for (size_t i = 0; i < group.size(); ++i)
            if (group[i] && group[i]->isChecked()) {
                value = static_cast<int>(i);
                return;
            }
        return;
    }
    for (size_t i = 0; i < group.size(); ++i) {
        if (!group[i])
            continue;
        // An exclusive group cannot be emptied by unchecking; switch that off
        // for the moment so that a value outside the group checks nothing.
        const bool autoExclusive = group[i]->autoExclusive();
        group[i]->setAutoExclusive(false);
        group[i]->setChecked(static_cast<int>(i) == value);
        group[i]->setAutoExclusive(autoExclusive);
    }
}

void DataExchange::Text(QLineEdit* edit, int& value) {
    if (m_failed || !edit)
        return;
    if (!m_save) {
        edit->setText(QString::number(value));
        return;
    }
    int read = 0;
    if (!ParseDialogInt(edit->text().toStdString(), read)) {
        Fail(edit, DialogIntegerMessage());
        return;
    }
    value = read;
}

void DataExchange::Text(QLineEdit* edit, std::string& value) {
    if (m_failed || !edit)
        return;
    if (m_save)
        value = edit->text().toStdString();
    else
        edit->setText(QString::fromStdString(value));
}

void DataExchange::MinMaxInt(QLineEdit* edit, int value, int minimum, int maximum) {
    if (m_failed || !m_save)
        return;
    if (value < minimum || value > maximum)
        Fail(edit, DialogIntegerRangeMessage(minimum, maximum));
}

void DataExchange::MaxChars(QLineEdit* edit, const std::string& value, int count) {
    if (m_failed)
        return;
    if (!m_save) {
        LimitTypedText(edit, count);
        return;
    }
    if (CountEditCharacters(value) > static_cast<size_t>(count))
        Fail(edit, DialogMaxCharsMessage(count));
}

void DataExchange::Fail(QWidget* control, const std::string& message) {
    m_failed = true;
    AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s", message.c_str());
    if (control) {
        control->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->selectAll();
    }
}
