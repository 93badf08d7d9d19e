#pragma once
// Tells the viewer where the run panes (the progress and the sequencer with
// the run button) are on the screen, so that the windows it opens for runs
// keep clear of them: their joint screen rectangle is written into the link
// folder (livelink::RunPanesPath) a moment after the window that holds them
// has moved, changed size or been shown, and the file is removed while the
// panes are not on the screen and when the publisher goes.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <string>
#include <vector>

class RunPanesPublisher : public QObject {
public:
    // How long the panes keep still before their place is written: a
    // window dragged across the screen is written once, where it stops.
    static constexpr std::chrono::milliseconds kSettleTime{250};

    RunPanesPublisher(std::vector<QWidget*> panes, QObject* parent = nullptr);
    ~RunPanesPublisher() override;

    // The link folder to write into (empty: nothing is written); the file
    // in a folder used before is removed.
    void SetFolder(const std::string& folder);
    // Writes (or removes) the file now.
    void PublishNow();
    // The panes' joint rectangle on the screen; null while they are not shown.
    QRect PanesOnScreen() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch();
    void Remove();

    std::vector<QPointer<QWidget>> m_panes;
    QPointer<QWidget> m_watchedWindow;
    std::string m_folder;
    QRect m_written;
    bool m_fileWritten = false;
    QTimer m_settle;
};
