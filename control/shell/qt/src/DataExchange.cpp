/*
 * Moves values between dialog controls and variables, in the direction m_save gives: true reads
 * the controls, false fills them. The methods are called one after another for a dialog's fields;
 * the first failed check sets m_failed, and the calls after it return at once, so the user sees
 * one message and the focus stays on the field at fault. A length limit works in two places: a key
 * filter while typing and MaxChars when saving.
 */
#include "shell/qt/DataExchange.h"

#include "shell/DataExchangeRules.h"
#include "shell/EditLines.h"
#include "support/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Refuses a typed character that would make the edit's text longer than the
// limit; text the program sets, deleting and pasting are not held back (the
// exchange checks the length when it reads the field).
class TypedLengthLimit : public QObject {
public:
    static constexpr char kName[] = "typedLengthLimit";

    TypedLengthLimit(QLineEdit* edit, int count) : QObject(edit), m_edit(edit), m_count(count) {
        setObjectName(QLatin1String(kName));
    }

    int Count() const { return m_count; }
    void SetCount(int count) { m_count = count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_edit || event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        // Keys without text, such as the arrows, and control characters, such as Backspace (8) and
        // Delete (127), are let through.
        if (typed.isEmpty() || typed.at(0).unicode() < 32 || typed.at(0).unicode() == 127)
            return false;
        // The selection is subtracted because the typed text replaces it. With a limit of 8, a
        // full field of 8 with 3 selected takes one more key: 8 - 3 + 1 = 6.
        const size_t after = CountEditCharacters(m_edit->text().toStdString()) -
                             CountEditCharacters(m_edit->selectedText().toStdString()) +
                             CountEditCharacters(typed.toStdString());
        if (after <= static_cast<size_t>(m_count))
            return false;
        QApplication::beep();
        return true;
    }

private:
    QLineEdit* m_edit;
    int m_count;
};

} // namespace

void LimitTypedText(QLineEdit* edit, int count) {
    if (!edit)
        return;
    QObject* named = edit->findChild<QObject*>(QLatin1String(TypedLengthLimit::kName),
                                               Qt::FindDirectChildrenOnly);
    // Calling again for the same edit changes the limit of its filter; a second filter would leave
    // the older, perhaps smaller limit in force.
    if (auto* existing = dynamic_cast<TypedLengthLimit*>(named)) {
        existing->SetCount(count);
        return;
    }
    // The edit is the filter's parent and deletes it.
    edit->installEventFilter(new TypedLengthLimit(edit, count));
}

void DataExchange::Check(QAbstractButton* box, int& value) {
    if (m_failed || !box)
        return;
    if (m_save)
        value = box->isChecked() ? 1 : 0;
    else
        box->setChecked(value != 0);
}

// The value is the index in the group, null entries counted. When saving with no button checked,
// value keeps what it had.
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
    // Parsed into a local first, so a refused text leaves value as it was.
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

// Checks only when saving, once Text has read the value; both limits are themselves allowed.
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
    // The message goes in as an argument, so a percent sign in it is not read as a format.
    AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s", message.c_str());
    if (control) {
        control->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->selectAll();
    }
}
