#pragma once
// A text that is a link: shown in link colours, underlined while the mouse
// is over it (or always, or never), with a hand cursor and the target as its
// tool tip; a click opens the target (a web or mailto address) with the
// desktop.

#include <QColor>
#include <QLabel>
#include <QString>
#include <QTimer>

class CHyperLink : public QLabel {
    Q_OBJECT

public:
    // Underline modes.
    enum Underline { UnderlineHover = -1, UnderlineNever = 0, UnderlineAlways = 1 };
    static constexpr int kHoverTimerMs = 100;

    explicit CHyperLink(QWidget* parent = nullptr);
    // A link with its text and target: an empty target takes the text, an
    // empty text shows the target.
    CHyperLink(const QString& text, const QString& target, QWidget* parent = nullptr);
    ~CHyperLink() override;

    void SetUrl(const QString& target);
    QString GetUrl() const { return m_target; }

    void SetColours(const QColor& link, const QColor& visited, const QColor& hover = QColor());
    QColor GetLinkColour() const { return m_linkColour; }
    QColor GetVisitedColour() const { return m_visitedColour; }
    QColor GetHoverColour() const { return m_hoverColour; }
    // The colour the text has now.
    QColor CurrentColour() const;

    void SetVisited(bool visited = true);
    bool GetVisited() const { return m_visited; }

    void SetUnderline(int mode);
    int GetUnderline() const { return m_underline; }
    bool IsUnderlined() const { return font().underline(); }

    // Whether the control takes the size of its text.
    void SetAutoSize(bool fit);
    bool IsOver() const { return m_over; }
    bool HoverTimerActive() const { return m_hoverTimer.isActive(); }

    // Opens the target with the desktop; false when nothing took it.
    static bool OpenUrl(const QString& target);

    // Opens the link as a click does: on failure a beep and the message
    // "Unable to open hyperlink:" with the reason.
    void Follow();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Init();
    void Attach();
    void Enter();
    void OnHoverTimer();
    void ApplyLook();
    void FitToText();

    QColor m_linkColour{0x00, 0x00, 0xEE};
    QColor m_visitedColour{0x55, 0x1A, 0x8B};
    QColor m_hoverColour{0xFF, 0x00, 0x00};
    bool m_over = false;
    bool m_visited = false;
    int m_underline = UnderlineHover;
    bool m_fitToText = true;
    QString m_target;
    QTimer m_hoverTimer;
};
