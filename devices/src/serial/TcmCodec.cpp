/*
 * Turns parameter blocks into frames and received bytes back into blocks. A frame is the byte
 * 0x01, a letter, two decimal digits of payload length, the payload, and two hex digits of
 * checksum. The payload functions write fields through Fields; DecodeReply finds and checks
 * frames, then DecodePayload reads their fields through Cursor into the caller's Parameters.
 * Blocks that travel both ways have one layout template each, so the written and read field order
 * cannot drift apart.
 */
#include "devices/TcmCodec.h"

#include "devices/ResultCodes.h"
#include "support/CText.h"

#include <cctype>

namespace tcm {

namespace {

constexpr size_t kHeaderLength = 4;

// Payload writer: each field followed by ';'.
class Fields {
public:
    Fields& Int(int value) {
        m_text += std::to_string(value);
        m_text += ';';
        return *this;
    }
    Fields& Float(float value) {
        m_text += FormatNumber(value);
        m_text += ';';
        return *this;
    }
    Fields& Bool(bool value) { return Int(value ? 1 : 0); }
    Fields& Char(char value) {
        m_text += value;
        m_text += ';';
        return *this;
    }
    Fields& Raw(std::string_view text) {
        m_text += text;
        return *this;
    }
    std::string Text() const { return m_text; }
    // Writing never fails: lets the block layouts below serve both ways.
    explicit operator bool() const { return true; }

private:
    std::string m_text;
};

// Payload reader: each field followed by one separator character.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    bool Int(int& out) { return Number(out); }
    bool Float(float& out) { return Number(out); }
    bool Bool(bool& out) {
        int value = 0;
        if (!Int(value))
            return false;
        out = value != 0;
        return true;
    }
    // Leading white space is skipped, so a blank can never be read as the value.
    bool Char(char& out) {
        SkipSpace();
        if (m_pos >= m_text.size())
            return false;
        out = m_text[m_pos++];
        SkipSeparator();
        return true;
    }
    // Takes exactly length characters, blanks and separators included. m_pos stays within the
    // text, so the subtraction cannot wrap.
    bool Text(std::string& out, size_t length) {
        if (m_text.size() - m_pos < length)
            return false;
        out.assign(m_text.substr(m_pos, length));
        m_pos += length;
        SkipSeparator();
        return true;
    }

private:
    // out is written only when a number was read, so a field that fails keeps its former value.
    // From "1;2.5;" the first call takes 1 and steps over the ';', and the next one starts at 2.5.
    template <class T> bool Number(T& out) {
        T value = 0;
        const auto r =
            support::ReadNumber(m_text.data() + m_pos, m_text.data() + m_text.size(), value);
        if (r.ec != std::errc())
            return false;
        m_pos = size_t(r.ptr - m_text.data());
        out = value;
        SkipSeparator();
        return true;
    }
    void SkipSpace() {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
    }
    // Whatever character follows a field is dropped without a check, and a missing one at the end
    // of the payload is accepted.
    void SkipSeparator() {
        if (m_pos < m_text.size())
            ++m_pos;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

// Takes both letter cases, while BuildFrame writes upper case only. The -1 lets DecodeReply tell a
// bad digit from a zero.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The field layouts of the blocks that travel both ways: io is a Fields
// (writing a const block) or a Cursor (reading into the block); reading stops
// at the first field that fails.
template <class Io, class Block> bool ControlFields(Io& io, Block& b) {
    return io.Int(b.mode) && io.Float(b.gain) && io.Float(b.integral) && io.Float(b.derivative) &&
           io.Float(b.derivativeTimeConstant) && io.Float(b.deadBand) && io.Int(b.controlWord);
}

template <class Io, class Block> bool AlarmFields(Io& io, Block& b) {
    return io.Int(b.mode) && io.Float(b.alarmMin) && io.Float(b.alarmMax) &&
           io.Float(b.inBandMin) && io.Float(b.inBandMax) && io.Float(b.absoluteMin) &&
           io.Float(b.absoluteMax);
}

template <class Io, class Block> bool SensorFields(Io& io, Block& b) {
    return io.Int(b.type) && io.Float(b.x2) && io.Float(b.x) && io.Float(b.constant) &&
           io.Char(b.unit) && io.Bool(b.averaging);
}

template <class Io, class Block> bool OutputFields(Io& io, Block& b) {
    return io.Int(b.polarity) && io.Float(b.minimum) && io.Float(b.maximum) &&
           io.Float(b.frequency);
}

// The reply has its own layout, unlike ProfilePayload: four leading fields, then values chosen by
// kind. Kind 4 carries p[7], p8 and p[6] in that order, kind 2 carries p[0] to p[3], and kind 3
// adds p[4] and p[5]. A short reply keeps the fields read before the gap.
void DecodeProfileReply(Cursor& in, ProfileBlock& p) {
    if (!in.Int(p.kind) || !in.Bool(p.reportFlag) || !in.Int(p.count) || !in.Int(p.reportInt))
        return;
    if (p.kind == 4) {
        (void)(in.Float(p.p[7]) && in.Float(p.p8) && in.Float(p.p[6]));
    } else if (p.kind == 2 || p.kind == 3) {
        for (int i = 0; i < 4; ++i) {
            if (!in.Float(p.p[i]))
                return;
        }
        if (p.kind == 3)
            (void)(in.Float(p.p[4]) && in.Float(p.p[5]));
    }
}

} // namespace

uint8_t Checksum(std::string_view bytes) {
    unsigned sum = 0;
    for (char c : bytes)
        sum += static_cast<unsigned char>(c);
    return static_cast<uint8_t>(sum & 0xFF);
}

// An empty payload with letter 'j' gives 0x01 and "j00"; the bytes add up to 0xCB, so "CB"
// follows. A payload over kMaxPayload is cut here, which is why SendPayload refuses it beforehand.
std::string BuildFrame(char letter, std::string_view payload) {
    std::string frame;
    frame += '\x01';
    frame += letter;
    size_t length = payload.size() > kMaxPayload ? kMaxPayload : payload.size();
    frame += static_cast<char>('0' + length / 10);
    frame += static_cast<char>('0' + length % 10);
    frame.append(payload.substr(0, length));
    static const char hex[] = "0123456789ABCDEF";
    // Taken before the hex digits are appended, so it covers the start byte, letter, length and
    // payload but not itself.
    uint8_t sum = Checksum(frame);
    frame += hex[sum >> 4];
    frame += hex[sum & 0x0F];
    return frame;
}

std::string FormatNumber(float value) {
    return support::NumberText(value);
}

std::string ControlPayload(const ControlBlock& b) {
    Fields f;
    ControlFields(f, b);
    return f.Text();
}

std::string SetpointPayload(const SetpointBlock& b) {
    return Fields().Int(b.mode).Float(b.setpoint).Float(b.value2).Float(b.value3).Text();
}

std::string AlarmPayload(const AlarmBlock& b) {
    Fields f;
    AlarmFields(f, b);
    return f.Text();
}

std::string SensorPayload(const SensorBlock& b) {
    Fields f;
    SensorFields(f, b);
    return f.Text();
}

std::string OutputPayload(const OutputBlock& b) {
    Fields f;
    OutputFields(f, b);
    return f.Text();
}

std::string HoldPayload(const HoldBlock& b) {
    return Fields().Bool(b.hold).Float(b.outputRate).Text();
}

// Kinds other than 2, 3 and 4 send the kind alone, so kind 0 gives "0;".
std::string ProfilePayload(const ProfileBlock& b) {
    Fields f;
    f.Int(b.kind);
    auto kind4Fields = [&] {
        // p[6] and p[7] go out in the opposite order to the one in which DecodeProfileReply reads
        // them.
        f.Float(b.p[6]).Float(b.p[7]).Bool(b.flagA).Bool(b.flagB).Bool(b.flagC);
        // The int and the flag go together, without a separator between them.
        f.Raw(std::to_string(b.intD)).Raw(b.flagE ? "1" : "0").Raw(";");
    };
    switch (b.kind) {
    case 2:
        f.Int(b.count);
        for (int i = 0; i < 4; ++i)
            f.Float(b.p[i]);
        // Fills the two places where kind 3 has p[4] and p[5].
        f.Raw("0;0;");
        break;
    case 3:
        f.Int(b.count);
        for (int i = 0; i < 6; ++i)
            f.Float(b.p[i]);
        kind4Fields();
        break;
    case 4:
        kind4Fields();
        break;
    default:
        break;
    }
    return f.Text();
}

std::string AcknowledgePayload(bool acknowledge) {
    // The two parts join to "1;;8;16;82;", with an empty field after the flag.
    return std::string(acknowledge ? "1;" : "0;") + ";8;16;82;";
}

// Field results are dropped on purpose: a payload that ends early updates the fields before the
// gap and leaves the rest. Unknown letters change nothing, yet DecodeReply still counts their
// frames.
void DecodePayload(char letter, std::string_view payload, Parameters& m) {
    Cursor in(payload);
    switch (letter) {
    case 'b':
        (void)ControlFields(in, m.control);
        break;
    case 'd':
        (void)AlarmFields(in, m.alarms);
        break;
    case 'f':
        (void)SensorFields(in, m.sensor);
        break;
    case 'h':
        (void)OutputFields(in, m.output);
        break;
    case 'l':
        DecodeProfileReply(in, m.profile);
        break;
    case 'y':
        (void)in.Bool(m.acknowledge);
        break;
    case 'j': {
        StatusBlock& s = m.status;
        (void)(in.Float(s.setpointReading) && in.Float(s.temperatureReading) && in.Bool(s.flag1) &&
               in.Float(s.value1) && in.Int(s.int1) && in.Int(s.int2) && in.Bool(s.flag2) &&
               in.Float(s.value2) && in.Text(s.text, 4) && in.Int(s.reportInt) &&
               in.Bool(s.reportFlag));
        break;
    }
    default:
        break;
    }
}

// Goes through the bytes frame by frame and may find several. Frames decoded before an error stay
// in mirror and in the count, so a caller can get both frames and an error. Empty input gives
// neither.
DecodeResult DecodeReply(std::string_view bytes, Parameters& mirror) {
    DecodeResult result;
    size_t pos = 0;
    while (pos < bytes.size()) {
        // Bytes ahead of a start byte are noise and are skipped singly.
        if (bytes[pos] != '\x01') {
            ++pos;
            continue;
        }
        size_t left = bytes.size() - pos;
        if (left < kHeaderLength) {
            result.error = rc::kTcmTruncated;
            return result;
        }
        char tens = bytes[pos + 2];
        char units = bytes[pos + 3];
        if (!std::isdigit(static_cast<unsigned char>(tens)) ||
            !std::isdigit(static_cast<unsigned char>(units))) {
            result.error = rc::kTcmCorrupt;
            return result;
        }
        size_t length = size_t(tens - '0') * 10 + size_t(units - '0');
        // A length of "12" makes a frame of 4 + 12 + 2 = 18 bytes.
        size_t frameLength = kHeaderLength + length + 2;
        if (left < frameLength) {
            result.error = rc::kTcmTruncated;
            return result;
        }
        std::string_view body = bytes.substr(pos, kHeaderLength + length);
        bool valid = true;
        for (char c : body) {
            // Frames are 7-bit text, so a set high bit marks damage even where the checksum
            // happens to agree.
            if (static_cast<unsigned char>(c) & 0x80)
                valid = false;
        }
        if (valid) {
            int high = HexDigit(bytes[pos + kHeaderLength + length]);
            int low = HexDigit(bytes[pos + kHeaderLength + length + 1]);
            valid = high >= 0 && low >= 0 && ((high << 4) | low) == Checksum(body);
        }
        if (valid) {
            char letter = body[1];
            DecodePayload(letter, body.substr(kHeaderLength), mirror);
            ++result.frames;
            if (letter == 'j')
                result.sawStatus = true;
        }
        // A frame that failed its check is stepped over by its announced length, and the search
        // goes on behind it.
        pos += frameLength;
    }
    // Bad frames are reported only when no good one arrived with them.
    if (!bytes.empty() && result.frames == 0)
        result.error = rc::kTcmCorrupt;
    return result;
}

} // namespace tcm
