#pragma once
// The wavelength ruler and its edit: CRuleCtrl draws a RulerModel (the
// scale with labelled major and plain minor ticks, the red value line and
// the markers) and selects markers with clicks and a rubber band;
// CLinkRuler is the ruler as the monochromator pages use it, bound to a
// CEditForRuler, the number edit whose value the line shows.

#include "panes/RulerModel.h"

#include <QLineEdit>
#include <QPoint>
#include <QWidget>

class QRubberBand;

class CRuleCtrl : public QWidget {
public:
    static constexpr int kControlId = 102;

    // model: the ruler's state, not owned (it outlives the widget).
    explicit CRuleCtrl(RulerModel& model, QWidget* parent = nullptr);
    // Takes the place of the placeholder (same parent, geometry and layout
    // slot) and hides the placeholder.
    bool Create(QWidget* placeholder);
    RulerModel& Model() { return m_model; }
    QSize sizeHint() const override { return {240, 34}; }
    QSize minimumSizeHint() const override { return {80, 28}; }
    // Repaints after the model changed.
    void Refresh() { update(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    RulerModel& m_model;
    QRubberBand* m_band = nullptr;
    QPoint m_pressAt;
    bool m_pressed = false;
};

class CEditForRuler;

class CLinkRuler : public CRuleCtrl {
public:
    using CRuleCtrl::CRuleCtrl;
    void SetEdit(CEditForRuler* edit) { m_edit = edit; }
    CEditForRuler* Edit() const { return m_edit; }

private:
    CEditForRuler* m_edit = nullptr;
};

// The number edit of the ruler: shows the model's text and refuses typed
// characters outside its classes with the refusal sound.
class CEditForRuler : public QLineEdit {
public:
    explicit CEditForRuler(RulerEditModel& model, QWidget* parent = nullptr);
    void SetRuler(CLinkRuler* ruler);
    CLinkRuler* Ruler() const { return m_ruler; }
    RulerEditModel& Model() { return m_model; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    RulerEditModel& m_model;
    CLinkRuler* m_ruler = nullptr;
};
