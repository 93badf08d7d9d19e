#pragma once
// A dialog the user can resize: a size grip, never smaller than it was
// created, and its last size remembered per dialog in the user's settings
// ("CX" and "CY" in the dialog's own section). Controls placed in layouts
// follow by themselves; a control placed by hand can be anchored to the
// right and bottom edges.

#include "support/PixelMath.h"

#include <QDialog>
#include <QPointer>
#include <QSize>
#include <QString>

#include <vector>

class CResizingDialog : public QDialog {
    Q_OBJECT

public:
    // templateId names the dialog; its settings section is the id in hex
    // unless GetProfileSection says otherwise.
    explicit CResizingDialog(unsigned templateId, QWidget* parent = nullptr);
    ~CResizingDialog() override;

    // Anchors a control placed by hand: support::ANCHOR_MOVE_RIGHT,
    // ANCHOR_MOVE_BOTTOM, ANCHOR_STRETCH_RIGHT, ANCHOR_STRETCH_BOTTOM.
    void AddControlAnchor(QWidget* control, unsigned flags);

    virtual QString GetProfileSection() const;
    unsigned TemplateId() const { return m_templateId; }

    void SetRememberSize(bool remember) { m_rememberSize = remember; }
    void SetDrawGrip(bool draw);
    QSize MinimumTrackSize() const { return m_minimum; }
    bool WasResized() const { return m_resized; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Anchor {
        QPointer<QWidget> control;
        unsigned flags;
    };

    unsigned m_templateId;
    bool m_rememberSize = true;
    bool m_initialised = false;
    QSize m_minimum;  // the size at creation
    QSize m_lastSize; // invalid before the first resize of a showing
    bool m_resized = false;
    std::vector<Anchor> m_anchors;
};
