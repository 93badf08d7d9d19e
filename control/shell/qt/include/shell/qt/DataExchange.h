#pragma once
// Dialog data exchange: a dialog's values move into its controls (loading)
// or out of them with their checks (saving). A page or dialog lists its
// fields once, in DoDataExchange, and the same list serves both ways:
//
//   void DoDataExchange(DataExchange& dx) override {
//       dx.Check(m_autoScale, values.autoScale);
//       dx.Text(m_delay, values.delay);
//       dx.MinMaxInt(m_delay, values.delay, 0, 65535);
//   }
//
// A refused value stops the exchange: the user is told why (through the
// message presenter, in the words of DataExchangeRules.h), the control gets
// the focus with its text selected, and every later call of the same
// exchange does nothing. Fields before the refused one keep what they read.

#include <QPointer>

#include <string>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QWidget;

class DataExchange {
public:
    explicit DataExchange(bool saveAndValidate) : m_save(saveAndValidate) {}

    bool Saving() const { return m_save; }
    bool Failed() const { return m_failed; }

    // A check box: checked when the value is not 0; read back as 0 or 1.
    void Check(QAbstractButton* box, int& value);
    // A radio group: the button at the value's index is checked (none for an
    // index outside the group); read back as the checked button's index. With
    // no button checked the value stays as it is.
    void Radio(const std::vector<QAbstractButton*>& group, int& value);
    // An integer field: the whole text must be an integer ("Please enter an
    // integer." otherwise).
    void Text(QLineEdit* edit, int& value);
    // A text field, in UTF-8.
    void Text(QLineEdit* edit, std::string& value);

    // Checks of a field just read (saving only).
    void MinMaxInt(QLineEdit* edit, int value, int minimum, int maximum);
    // Loading: the user cannot type the field longer than count characters;
    // saving: a longer text is refused.
    void MaxChars(QLineEdit* edit, const std::string& value, int count);

    // Refuses the exchange at the control with the message.
    void Fail(QWidget* control, const std::string& message);

private:
    bool m_save;
    bool m_failed = false;
};

// Keeps the user from typing the edit's text longer than count characters
// (a refused character beeps); a longer text set by the program stays and
// may be shortened.
void LimitTypedText(QLineEdit* edit, int count);
