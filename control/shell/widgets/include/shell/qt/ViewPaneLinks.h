#pragma once
// What the main form view reaches in particular panes, which it does not
// know by class: the program links them once; empty links do nothing.

#include <QObject>
#include <QPointer>

#include <functional>

struct ViewPaneLinks {
    QPointer<QObject> shuPane;      // gets WM_SHU_CHANGED
    QPointer<QObject> samplingPane; // gets WM_SHU_CHANGED
    QPointer<QObject> monoPane;     // gets WM_MONO_NOTIFY_4D0
    // The sample-handling pane's unit type (-1 none).
    std::function<int()> shuType;
    // Runs the SHU selection dialog opened on type; true on OK, with the
    // type chosen (-1 none) and whether it becomes the default.
    std::function<bool(int& type, bool& makeDefault)> selectShu;
    // The monochromator pane shows the page of kind 1..3.
    std::function<void(int kind)> selectMonoPage;
};
