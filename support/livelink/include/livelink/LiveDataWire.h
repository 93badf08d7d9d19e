#pragma once
// What both ends of the live-data link agree on besides the messages of
// LiveDataLink.proto: the buffer limits, the statuses, the remote events and
// the default address of the service.

#include <cstdint>
#include <string>

namespace livelink {

// The largest file name (GetFileName answers at most kFileNameBufferSize - 1
// bytes), the largest piece of text or block of points, and the largest
// single point.
inline constexpr int kFileNameBufferSize = 1024;
inline constexpr int kTransferBufferSize = 24576;
inline constexpr int kPointBufferSize = 1024;
// The most points of one ReadPoints block.
inline constexpr int kMaxPointsPerBlock = 1024;

// Where the control program listens unless its machine-wide settings
// "LiveDataAddress" and "LiveDataPort" say otherwise.
inline constexpr char kDefaultLiveDataAddress[] = "127.0.0.1";
inline constexpr int kDefaultLiveDataPort = 50151;

// Statuses of GetDataStoreText, ReadPoints and ReadPoint.
enum LiveStatus : int32_t {
    LiveTextPrepared = 0,
    LiveTextEnd = 1,
    LiveTextMore = 2,
    LiveFailed = 3,
    LivePointsMore = 4,
    LiveNothingNew = 5,
    LivePointsLast = 6,
};

// The control program's remote events (manual-reset).
enum RemoteEvent : int {
    RemoteEventStarted = 0,
    RemoteEventNewData = 1,
    RemoteEventStopped = 2,
    RemoteEventClosing = 3,
};
inline constexpr int kRemoteEventCount = 4;

// WaitForEvent's time-out that waits without a bound.
inline constexpr int kWaitInfinite = -1;

// A session id; 0 is never issued and stands for "no session".
using SessionId = uint64_t;

// A run's number: from 1, growing with every run since the control program
// started; 0 stands for "no run".
using RunNumber = uint64_t;

// What a wait for a run answers (RunState of LiveDataLink.proto).
enum class RunState : int {
    None = 0,          // no such run yet (a time-out)
    Going = 1,         // being measured
    Ended = 2,         // ended and stored
    ServerClosing = 3, // the control program is closing
};

struct RunAnswer {
    RunState state = RunState::None;
    // The run answered; on a time-out of WaitForRun the newest run's number.
    RunNumber run = 0;
};

// "host:port" for a gRPC target or listening address; an IPv6 literal host
// (one with a ':') is put in brackets unless it already is.
std::string ComposeAddress(const std::string& host, int port);

} // namespace livelink
