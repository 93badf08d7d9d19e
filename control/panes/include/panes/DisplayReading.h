#pragma once
// What a pane's display shows of a device's temperature, read on the
// displays' worker (acquisition/DisplayReader.h), so that the window never
// waits for the device: asking answers at once with the text of the last
// reading, "no answer" while the device does not answer, and the text as it
// was before the first reading has come back.
//
// A display polled each second shows what one poll's reading brought at its
// next poll: the reading wakes no window (Tells::Nothing), and a device
// listener of the display called from inside the reading posts nothing
// either (InDisplaysReading), so that the window wakes for the display once
// a second, at its poll, whatever the device reads.

#include <functional>
#include <memory>
#include <optional>
#include <string>

class DisplayReader;

inline constexpr char kNoAnswerText[] = "no answer";

class DisplayReading {
public:
    using Read = std::function<std::optional<float>()>;
    using Format = std::function<std::string(float)>;

    // Who is told: after each reading, only after one that differs from the
    // last, or never (a display polled each second, which shows each
    // reading at its next ask).
    enum class Tells { Each, Changes, Nothing };

    explicit DisplayReading(Format format, Tells tells = Tells::Nothing);
    ~DisplayReading();
    DisplayReading(const DisplayReading&) = delete;
    DisplayReading& operator=(const DisplayReading&) = delete;

    // Reads the device with read from now on (on the displays' worker);
    // empty: no device, nothing is read.
    void Follow(Read read);
    bool Following() const { return m_reader != nullptr; }
    // told() after each reading (or each changed one), on the worker's
    // thread: it posts to the display, never waits.
    void SetTold(std::function<void()> told);
    // Who is told from now on.
    void SetTells(Tells tells);
    // True inside a reading of the displays' worker: a device listener of a
    // display called from there is told of that display's own reading,
    // which the display shows at its next ask, and need not post it.
    static bool InDisplaysReading();

    // The text for the last reading, into text (unchanged before the first);
    // a new reading is begun unless one is out.
    void Ask(std::string& text);
    // The same, with nothing begun.
    void Take(std::string& text) const;
    // The last reading's value when the device answered it.
    std::optional<float> LastValue() const;
    // A reading is out (begun, not yet back and told).
    bool Busy() const;

private:
    // The reader tells as m_tells says.
    void ApplyTells();

    Format m_format;
    Tells m_tells;
    std::function<void()> m_told;
    std::unique_ptr<DisplayReader> m_reader;
};
