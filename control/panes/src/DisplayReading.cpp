/*
 * Turns the readings of a DisplayReader into display text through a format function given by the
 * caller. Ask requests a new reading and Take only looks at the last one; both leave the text
 * alone while there is no reading. Follow replaces the reader, and the tell settings are held here
 * so that each new reader gets them.
 */
#include "panes/DisplayReading.h"

#include "acquisition/DisplayReader.h"

#include <utility>

namespace {

void TextOf(const DisplayReader::Reading& reading, const DisplayReading::Format& format,
            std::string& text) {
    switch (reading.kind) {
    case DisplayReader::Kind::None:
        return;
    case DisplayReader::Kind::Value:
        text = format(reading.value);
        return;
    case DisplayReader::Kind::NoAnswer:
        text = kNoAnswerText;
        return;
    }
}

} // namespace

DisplayReading::DisplayReading(Format format, Tells tells)
    : m_format(std::move(format)), m_tells(tells) {}

DisplayReading::~DisplayReading() = default;

void DisplayReading::Follow(Read read) {
    // The old reader goes before the new one is made; an empty read just stops following.
    m_reader.reset();
    if (!read) return;
    m_reader = std::make_unique<DisplayReader>(std::move(read), DisplayReader::kNoAnswerAfter,
                                               DisplayReader::Worker::Displays);
    ApplyTells();
}

void DisplayReading::SetTold(std::function<void()> told) {
    m_told = std::move(told);
    ApplyTells();
}

void DisplayReading::SetTells(Tells tells) {
    m_tells = tells;
    ApplyTells();
}

void DisplayReading::ApplyTells() {
    if (!m_reader) return;
    m_reader->TellChangesOnly(m_tells == Tells::Changes);
    // Tells::Nothing passes on an empty function, yet m_told is kept, so a later SetTells can
    // bring it back.
    m_reader->SetTold(m_tells == Tells::Nothing ? std::function<void()>() : m_told);
}

bool DisplayReading::InDisplaysReading() { return DisplayReader::InDisplaysReading(); }

void DisplayReading::Ask(std::string& text) {
    if (m_reader) TextOf(m_reader->Ask(), m_format, text);
}

void DisplayReading::Take(std::string& text) const {
    if (m_reader) TextOf(m_reader->Last(), m_format, text);
}

bool DisplayReading::Busy() const { return m_reader && m_reader->Busy(); }

std::optional<float> DisplayReading::LastValue() const {
    if (!m_reader) return std::nullopt;
    const DisplayReader::Reading r = m_reader->Last();
    if (r.kind != DisplayReader::Kind::Value) return std::nullopt;
    return r.value;
}
