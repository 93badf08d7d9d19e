#pragma once
// The live signal display: COScopeCtrl, a self-drawn strip chart (a grid
// image with frame, grid lines and labels, and a trace image that scrolls
// left by a few pixels per value; both combined on paint), and COScopeDlg,
// the top-level "Live Signal" window that hosts it over the OScopeModel
// (history, units, axis fitting). The signal-mode pane opens the dialog and
// posts readings (WM_LIVE_SIGNAL_VALUE) and units (WM_SIGNAL_UNITS) to it.
// A left double-click on the chart auto-scales, a right one zooms out.

#include "panes/OScopeModel.h"
#include "shell/qt/PrivateMessage.h"

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

class COScopeCtrl : public QWidget, public ScopeTarget {
public:
    explicit COScopeCtrl(QWidget* parent = nullptr);

    // The window that gets the double-click requests (WM_SCOPE_AUTOSCALE,
    // WM_SCOPE_ZOOM_OUT).
    void SetNotifyTarget(QObject* target) { m_notify = target; }

    void SetRange(double lower, double upper, int decimals) override;
    void SetYUnits(const std::string& text) override;
    double AppendPoint(double value) override;
    // One scroll for all values, then their segments at their places.
    void AppendPoints(const std::deque<double>& values) override;
    void InvalidateCtrl() override;
    void SetXUnits(const QString& text);
    void SetGridColour(QColor colour);
    void SetPlotColour(QColor colour);
    void SetBackgroundColour(QColor colour);

    const OScopeScale& Scale() const { return m_scale; }
    QRect PlotRect() const { return m_plotRect; }
    // The chart as painted (grid with the trace over it).
    QImage Composed() const;

    QSize sizeHint() const override { return {400, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Layout();
    // Scrolls the trace left by n values and draws their segments.
    void DrawPoints(const double* values, size_t n);
    void ScrollPlot(int pixels);

    OScopeScale m_scale;
    double m_currentValue = 0.0;
    double m_previousValue = 0.0;
    bool m_firstPoint = true;
    QColor m_background{0, 0, 0};
    QColor m_grid{0, 255, 255};
    QColor m_zeroLine{255, 255, 0};
    QColor m_plot{255, 255, 255};
    QString m_xUnits = QStringLiteral("Samples");
    QString m_yUnits = QStringLiteral("Y units");
    QRect m_clientRect, m_plotRect;
    QImage m_gridImage, m_plotImage;
    QPointer<QObject> m_notify;
};

class COScopeDlg : public MessageWindow<QDialog> {
public:
    static constexpr unsigned kTemplateId = 211;

    // pane: the signal-mode pane (told WM_LIVE_DISPLAY_CLOSED and
    // WM_SCOPE_CLOSED); the window is top level.
    explicit COScopeDlg(QObject* pane = nullptr);
    ~COScopeDlg() override;

    // With hold the dialog is used modally and does not delete itself.
    void SetHold(bool hold) { m_hold = hold; }
    virtual void AddValue(double value) { m_model.AddValue(value); }

    OScopeModel& Model() { return m_model; }
    COScopeCtrl* Ctrl() const { return m_ctrl; }

    // Escape or close: a held dialog ends; otherwise the window goes, the
    // pane hears WM_LIVE_DISPLAY_CLOSED and the object deletes itself.
    void reject() override;

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t OnMessageValue(const PrivateMessage& message) override;

private:
    QPointer<QObject> m_pane;
    COScopeCtrl* m_ctrl = nullptr;
    OScopeModel m_model;
    bool m_hold = false;
};
