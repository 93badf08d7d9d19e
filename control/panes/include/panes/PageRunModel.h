#pragma once
// The run button of the calibration and AutoSet dialogs. Such a dialog
// never starts a run itself: it asks its owner page (1 start, 2 stop),
// follows the run through engine events 0 (started), 1 (aborted) and 2
// (finished) posted to its own window, and asks before a dialog that
// closes during a run stops it. Each dialog gives its texts and its own
// steps: whether a run may start, and what it takes over when one ends.

#include "panes/PaneHost.h"

#include <cstdint>
#include <functional>
#include <string>

class PageRunModel {
public:
    // A message to the owner page; empty when there is none.
    using PagePost = std::function<void(PrivateMessage)>;

    PageRunModel(const PageRunModel&) = delete;
    PageRunModel& operator=(const PageRunModel&) = delete;

    // The run button ("&Measure", "&AutoSet"): RequestRun unless the dialog
    // adds steps of its own.
    virtual void OnMeasure() { RequestRun(); }
    // WM_ACQUIRE_EVENT (event id); RunEnded follows events 1 and 2.
    intptr_t OnAcquireEvent(int id);

    bool measuring = false; // a run asked for by this dialog is under way
    bool aborting = false;  // closing: the next request stops the run
    std::string measureText; // the run button's caption
    bool measureEnabled = true;
    bool applyEnabled;

protected:
    struct Texts {
        unsigned runMessage;       // the request to the page
        const char* idleCaption;   // the run button's caption between runs
        const char* closeQuestion; // asked when the dialog closes during a run
    };
    PageRunModel(PaneHost& host, PagePost page, const Texts& texts, bool applyEnabled);
    virtual ~PageRunModel();

    // Engine events 0, 1 and 2 to the dialog's window, until it goes; no
    // abort asked for yet.
    void Subscribe();
    void Unsubscribe();
    // The run button: stops the run under way, or starts one when MayStart
    // agrees; a closing dialog only ever stops. Nothing without a page.
    void RequestRun();
    // During a run: the question; false (the dialog stays) unless Yes,
    // which presses the run button once more to stop it.
    bool MayClose();
    // Calibration value M to the page.
    template <unsigned M> void PostValue(double value) {
        if (m_page) m_page(PrivateMessage::Make<M>(msg::CalibrationValue{value}));
    }

    virtual bool MayStart() { return true; }
    virtual void RunEnded(int /*id*/) {}

    PaneHost& m_host;
    PagePost m_page;

private:
    Texts m_texts;
    bool m_subscribed = false;
};
