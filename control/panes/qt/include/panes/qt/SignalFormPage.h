#pragma once
// The form the signal pages share: check boxes, radio pairs and buttons
// laid on a grid and bound to fields of the page's model. Clicking a box
// takes every control's value into the model; Show puts the model's values
// (and the enabled states and button texts it keeps) back into the
// controls without echoing clicks. Messages for the page take the
// controls, go to the model and are shown again.

#include "panes/PaneHost.h"
#include "panes/qt/SignalWin.h"

#include <functional>
#include <initializer_list>
#include <vector>

class BackgroundPageModel;
class QAbstractButton;
class QCheckBox;
class QGridLayout;
class QPushButton;
class QRadioButton;

class CSignalFormPage : public CSignalPage {
protected:
    CSignalFormPage(unsigned pageId, const char* objectName, QWidget* parent);

    // A check box at (row, column) bound to field; after its click, when
    // given, then (and the controls are shown again).
    QCheckBox* AddCheck(const char* text, bool& field, int row, int column,
                        const char* name = nullptr, std::function<void()> then = {});
    // Two radio buttons in column at row and row + 1: field 0 (or false) is
    // the first, 1 (or true) the second. A click takes the controls, then
    // picked (the id clicked).
    void AddRadioPair(const char* first, const char* second, int& field, int row, int column,
                      std::function<void(int)> picked, QRadioButton** firstOut,
                      QRadioButton** secondOut);
    void AddRadioPair(const char* first, const char* second, bool& field, int row, int column,
                      std::function<void(int)> picked, QRadioButton** firstOut,
                      QRadioButton** secondOut);
    // A push button at (row, column); clicked runs then and shows the controls.
    QPushButton* AddButton(const char* text, int row, int column, std::function<void()> clicked,
                           const char* name = nullptr);
    // What Show also puts into a control.
    void ShowEnabled(QWidget* control, const bool& enabled);
    void ShowState(QPushButton* button, const ControlState& state);
    void ShowAlso(std::function<void()> show) { m_shows.push_back(std::move(show)); }
    // The Absorbance box is available with a background only; until then
    // its tool tip says why.
    void ShowAbsorbance(QCheckBox* box, const BackgroundPageModel& model);

    // Every bound control into its field, and back.
    void Take();
    void Show();
    void OnPageShow() override { Show(); }
    void ShowModel() override { Show(); }

    // The page's message rule: false drops the message. By default an
    // engine event refreshes the environment and WM_REFRESH takes the
    // controls.
    virtual bool BeforeMessage(unsigned message);
    virtual void RefreshEnvironment() {}
    intptr_t OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t OnPageValue(const PrivateMessage& message) override;

    QGridLayout* Grid() const { return m_grid; }

private:
    struct Binding {
        QAbstractButton* control;
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    void Bind(QAbstractButton* control, std::function<bool()> get, std::function<void(bool)> set);
    void AddPair(const char* first, const char* second, int row, int column,
                 std::function<void(int)> picked, QRadioButton** firstOut,
                 QRadioButton** secondOut);

    QGridLayout* m_grid = nullptr;
    std::vector<Binding> m_bindings;
    std::vector<std::function<void()>> m_shows;
};

// The linear-dichroism and optical-rotation pages: AutoPM and auto
// subtraction in column 0, absorbance and fluorescence in column 1,
// "&Background" at the top of column 2, and what each page adds.
class CBackgroundFormPage : public CSignalFormPage {
public:
    QCheckBox* AbsorbanceBox() const { return m_absorbance; }
    QCheckBox* FluorescenceBox() const { return m_fluorescence; }
    QCheckBox* AutoPMBox() const { return m_autoPM; }
    QCheckBox* AutoSubtractBox() const { return m_autoSub; }
    QPushButton* BackgroundButton() const { return m_background; }

protected:
    using CSignalFormPage::CSignalFormPage;
    // The shared controls over model, with the page's text for AutoPM; the
    // model gets the program's folders and run state.
    void AddBackgroundRows(BackgroundPageModel& model, const char* autoPMText);
    // The page's folders and run state from the program.
    void RefreshEnvironment() override;

private:
    BackgroundPageModel* m_backgroundModel = nullptr;
    QCheckBox *m_absorbance = nullptr, *m_fluorescence = nullptr, *m_autoPM = nullptr,
              *m_autoSub = nullptr;
    QPushButton* m_background = nullptr;
};
