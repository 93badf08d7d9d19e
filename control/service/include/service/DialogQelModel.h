#pragma once
// The widget-free base of every service page: its title (the device list's
// description, and the page's key among the open pages), its device type id
// (-1 until the page factory sets it), its background jobs, its share of the
// application's busy mark (at most one count, released on every path) and
// its close question. Device work of a page runs on the service worker: the
// page's InitialiseDevices there before the page is shown, and any refusal
// it throws is reported by the form as a failed creation.

#include "service/BackgroundJobs.h"

#include <atomic>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace service {

// A page that cannot be created: the text says why (shown by the form).
class PageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DialogQelModel {
public:
    explicit DialogQelModel(std::string title) : m_title(std::move(title)) {}
    virtual ~DialogQelModel();

    const std::string& Title() const { return m_title; }
    int TypeId() const { return m_typeId; }
    void SetTypeId(int typeId) { m_typeId = typeId; }

    // On the service worker, before the page shows: the devices the page
    // uses are initialised and checked. Throws PageError when the page must
    // not open. Nothing here.
    virtual void InitialiseDevices() {}
    // WM_REFRESH from a poll list (GUI thread). Nothing here.
    virtual void OnRefresh() {}

    BackgroundJobs& Jobs() { return m_jobs; }
    int JobCount() const { return m_jobs.Count(); }

    // The close question: empty when no job runs (the page closes at once),
    // else the title, a line break and the warning with the job count.
    std::string CloseQuestion() const;

    // Ends the page's jobs: asks them to stop and joins them.
    void TerminateJobs() { m_jobs.StopAndJoin(); }

    // The busy mark: Begin takes one count of the application's mark unless
    // the page holds one; End gives it back when held.
    void SetBusyHooks(std::function<void()> begin, std::function<void()> end);
    void BeginBusy();
    void EndBusy();
    bool IsBusy() const { return m_busy; }

    // The stop of the worker the page's device work runs on: its waits give
    // up when it is asked for (none by default).
    void SetStopToken(std::stop_token stop) { m_stop = std::move(stop); }
    const std::stop_token& StopToken() const { return m_stop; }

private:
    std::string m_title;
    int m_typeId = -1;
    BackgroundJobs m_jobs;
    std::atomic<bool> m_busy{false}; // taken on the worker, given back on either thread
    std::function<void()> m_beginBusy;
    std::function<void()> m_endBusy;
    std::stop_token m_stop;
};

} // namespace service
