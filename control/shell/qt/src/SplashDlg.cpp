/*
 * Shows the start-up picture with a line of text and a progress bar beneath it. Progress arrives
 * as private messages: a step message carries a percentage and a text index to ShowStep, and a
 * done message fills the bar and closes the dialog through accept. The window takes no input of
 * its own.
 */
#include "shell/qt/SplashDlg.h"

#include "shell/PrivateMessages.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

// The position in this table is the index that step messages carry, so inserting a text in the
// middle shifts the meaning of the later ones. Index 8 is the last, "Updating devices".
const char* const CSplashDlg::kStepTexts[kStepCount] = {
    "Instrument initialising ...",
    "Creating device objects ...",
    "Initialising devices ...",
    "Probing for auxiliary devices ...",
    "Initialising auxiliary devices ...",
    "Initialising data acquisition engine ...",
    "Initialising Spectrometer Control Panel ...",
    "Calibrating acquisition channel zero-offset errors ...",
    "Updating devices",
};

CSplashDlg::CSplashDlg(QWidget* parent) {
    // The window flags are passed along with the parent, because setParent without flags would
    // turn the dialog into a plain child widget.
    setParent(parent, Qt::SplashScreen | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Quellmark"));
    setObjectName(QStringLiteral("SplashDlg"));

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("SplashPicture"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setMinimumSize(440, 150);
    picture->setTextFormat(Qt::RichText);
    picture->setText(QStringLiteral(
        "<div style='color:white'><span style='font-size:30pt; font-weight:bold'>Quellmark</span>"
        "<br/><span style='font-size:11pt'>Spectrometer Control Panel</span>"
        "<br/><span style='font-size:9pt'>Circular dichroism &middot; absorbance &middot; "
        "fluorescence &middot; stopped-flow</span></div>"));
    picture->setAutoFillBackground(true);
    // The selector matches the object name set above, so renaming the label loses the gradient,
    // and the white text would stand on the default background.
    picture->setStyleSheet(QStringLiteral(
        "QLabel#SplashPicture { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
        "stop:0 #123a6b, stop:1 #2f7fb8); }"));

    m_step = new QLineEdit(this);
    m_step->setReadOnly(true);
    m_step->setFocusPolicy(Qt::NoFocus);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(picture, 1);
    layout->addWidget(m_step);
    layout->addWidget(m_progress);
}

void CSplashDlg::ShowStep(int percent, int index) {
    // Values outside the bar's range are clamped: -5 shows as 0 and 130 as 100.
    m_progress->setValue(percent < 0 ? 0 : percent > 100 ? 100 : percent);
    if (index >= 0 && index < kStepCount)
        m_step->setText(QString::fromLatin1(kStepTexts[index]));
    // -1 and unknown indices keep the text.
}

intptr_t CSplashDlg::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_PROGRESS_STEP) {
        ShowStep(static_cast<int>(wParam), static_cast<int>(lParam));
    } else if (message == WM_PROGRESS_DONE) {
        // The index -1 leaves the last step's text in place while the bar fills.
        ShowStep(100, -1);
        accept();
    }
    return 0;
}
