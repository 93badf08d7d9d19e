#pragma once
// The small input dialogs of the data-set windows: Simple Maths, the plot
// limits and the property choice for a new plot window, and the range edit
// that takes only the characters of a signed decimal number.

#include "viewer/dataset/DSDialogModels.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <array>

class CDSView;
class DataStore;
class QButtonGroup;
class QListWidget;
class QPushButton;

// An edit for a signed decimal number: other characters, a second point or
// minus, and a minus after the first character are dropped as typed.
class CRangeEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CRangeEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// "Simple Math": an operation (+, -, x, /) and a constant; the caller reads
// them after OK.
class CSimpleMathDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSimpleMathDlg(QWidget* parent = nullptr);

    int Operation() const { return m_model.operation; }
    float Constant() const { return m_model.constant; }

    QLineEdit* ConstantEdit() const { return m_constant; }
    QButtonGroup* Operations() const { return m_operations; }

public slots:
    void accept() override;

private:
    SimpleMathModel m_model;
    QLineEdit* m_constant;
    QButtonGroup* m_operations;
};

// "Select Range": the limits of both axes, shown as values also on a
// logarithmic axis. Apply hands them to the view at once; Reset hands back
// the limits of the opening; OK applies and closes shortly after. Input
// that is not a number, or a limit not above zero on a logarithmic axis, is
// refused with a message and the dialog stays open.
class CSetRangesDlg : public QDialog {
    Q_OBJECT
public:
    // Closing delay after a valid OK.
    static constexpr int kCloseDelayMs = 50;

    CSetRangesDlg(CDSView* view, double xMin, double xMax, double yMin, double yMax, int xLog, int yLog,
                  QWidget* parent = nullptr);

    // Reads the edits and sends the limits to the view; false (with a
    // message, nothing sent) when an edit is refused.
    bool Apply();
    void Reset();
    bool IsValid() const { return m_valid; }

    QLineEdit* Edit(int i) const { return m_edits[static_cast<std::size_t>(i)]; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* ResetButton() const { return m_reset; }

public slots:
    void accept() override;

private:
    void Show(const std::array<std::string, 4>& texts);
    void Send(const SetRangesModel::Limits& limits);

    SetRangesModel m_model;
    QPointer<CDSView> m_view;
    std::array<QLineEdit*, 4> m_edits{};
    QPushButton* m_apply;
    QPushButton* m_reset;
    QTimer m_closeTimer;
    bool m_valid = false;
};

// "Windows": one property of a data store for a new plot window. After OK
// Selection() is the chosen property's index.
class CSelectDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSelectDlg(QWidget* parent = nullptr);

    // The store whose properties are listed; set before opening.
    void SetStore(const DataStore* store);
    int Selection() const { return m_selection; }
    QListWidget* List() const { return m_list; }

public slots:
    void accept() override;

private:
    int m_selection = -1;
    QListWidget* m_list;
    const DataStore* m_store = nullptr;
};
