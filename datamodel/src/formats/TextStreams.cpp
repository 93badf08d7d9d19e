#include "TextStreams.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "datamodel/BinaryIO.h"
#include "datamodel/DataStore.h"
#include "datamodel/FileFormats.h"
#include "support/Format.h"

namespace datamodel_detail {

namespace {

using Traits = std::char_traits<char>;

// The number of the line that begins at offset start of the input (from 1),
// by counting the line feeds before it; 0 when the input cannot tell.
long long LineNumberAt(std::streambuf& buffer, std::streamoff start) {
    if (start < 0 || buffer.pubseekpos(0, std::ios::in) != std::streampos(0)) {
        return 0;
    }
    long long lines = 1;
    char chunk[16384];
    std::streamoff left = start;
    while (left > 0) {
        const std::streamsize want =
            static_cast<std::streamsize>(std::min<std::streamoff>(left, sizeof chunk));
        const std::streamsize got = buffer.sgetn(chunk, want);
        if (got <= 0) {
            return 0;
        }
        lines += std::count(chunk, chunk + got, '\n');
        left -= got;
    }
    return lines;
}

[[noreturn]] void ThrowLineTooLong(std::istream& in, std::streamoff lineStart) {
    const long long number = LineNumberAt(*in.rdbuf(), lineStart);
    in.setstate(std::ios::failbit);
    if (number <= 0) {
        throw std::runtime_error(fileformats::kLineTooLongText);
    }
    throw std::runtime_error(
        support::Format(fileformats::kLineTooLongFormat, number, fileformats::kMaxTextLineBytes));
}

// Reads up to delimiter through the support library's bounded reader,
// keeping the text in `kept` (when given) and reading at most limit
// characters before the delimiter; throws at a longer text, naming its line.
void ReadBounded(std::istream& in, std::string* kept, char delimiter, std::size_t limit) {
    std::size_t extracted = 0;
    if (!support::ReadBoundedText(in, kept, delimiter, limit, &extracted)) {
        // Where the text began: behind us by what was read of it.
        const std::streamoff now = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
        ThrowLineTooLong(in, now < 0 ? -1 : now - static_cast<std::streamoff>(extracted));
    }
}

constexpr std::size_t kLineLimit = static_cast<std::size_t>(fileformats::kMaxTextLineBytes);

// Characters a number can be made of, and the most a number takes.
bool IsNumberCharacter(Traits::int_type c) {
    if (Traits::eq_int_type(c, Traits::eof())) {
        return false;
    }
    const char ch = Traits::to_char_type(c);
    return (ch >= '0' && ch <= '9') || ch == '.' || ch == '+' || ch == '-' || ch == 'e' ||
           ch == 'E';
}
constexpr std::size_t kLongestNumber = 64;

// The characters of one number after white space: a sign, digits with a
// point, an exponent (operator>>'s form); false when there are none or too
// many, with the stream failed.
bool ReadNumberText(std::istream& in, std::string& text) {
    text.clear();
    const std::istream::sentry sentry(in, false); // skips white space
    if (!sentry) {
        return false;
    }
    std::streambuf& buffer = *in.rdbuf();
    for (Traits::int_type c = buffer.sgetc(); IsNumberCharacter(c); c = buffer.snextc()) {
        const char ch = Traits::to_char_type(c);
        const bool sign = ch == '+' || ch == '-';
        // A sign stands first or after the exponent's letter only.
        if (sign && !text.empty() && text.back() != 'e' && text.back() != 'E') {
            break;
        }
        if (text.size() == kLongestNumber) {
            in.setstate(std::ios::failbit);
            return false;
        }
        text.push_back(ch);
    }
    if (Traits::eq_int_type(buffer.sgetc(), Traits::eof())) {
        in.setstate(std::ios::eofbit);
    }
    if (text.empty()) {
        in.setstate(std::ios::failbit);
        return false;
    }
    return true;
}

} // namespace

std::istream& GetLineNoCR(std::istream& in, std::string& line) {
    // One more for the CR of a CR LF line end.
    ReadBounded(in, &line, '\n', kLineLimit + 1);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    } else if (line.size() > kLineLimit) {
        const std::streamoff now = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
        ThrowLineTooLong(in, now < 0 ? -1 : now - static_cast<std::streamoff>(line.size() + 1));
    }
    return in;
}

std::istream& GetBoundedText(std::istream& in, std::string& text, char delimiter) {
    ReadBounded(in, &text, delimiter, kLineLimit);
    return in;
}

std::istream& ReadWordToken(std::istream& in, std::string& word) {
    word.clear();
    const std::istream::sentry sentry(in, false); // skips white space
    if (!sentry) {
        return in;
    }
    std::streambuf& buffer = *in.rdbuf();
    const auto space = [](Traits::int_type c) {
        const char ch = Traits::to_char_type(c);
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
    };
    Traits::int_type c = buffer.sgetc();
    for (; !Traits::eq_int_type(c, Traits::eof()) && !space(c); c = buffer.snextc()) {
        if (word.size() == kLineLimit) {
            const std::streamoff now = buffer.pubseekoff(0, std::ios::cur, std::ios::in);
            ThrowLineTooLong(in, now < 0 ? -1 : now - static_cast<std::streamoff>(word.size()));
        }
        word.push_back(Traits::to_char_type(c));
    }
    if (Traits::eq_int_type(c, Traits::eof())) {
        in.setstate(std::ios::eofbit);
    }
    if (word.empty()) {
        in.setstate(std::ios::failbit);
    }
    return in;
}

std::istream& SkipLine(std::istream& in) {
    ReadBounded(in, nullptr, '\n', kLineLimit + 1);
    return in;
}

bool ReadNumberToken(std::istream& in, float& value) {
    std::string text;
    if (!ReadNumberText(in, text)) {
        return false;
    }
    float number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) {
        in.setstate(std::ios::failbit);
        return false;
    }
    value = number;
    return true;
}

bool ReadNumberToken(std::istream& in, int32_t& value) {
    std::string text;
    if (!ReadNumberText(in, text)) {
        return false;
    }
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    int32_t number = 0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) {
        in.setstate(std::ios::failbit);
        return false;
    }
    value = number;
    return true;
}

bool TextCountFits(std::istream& in, int64_t count, int64_t minBytesPerItem) {
    if (count < 0) {
        return false;
    }
    const int64_t remaining = RemainingBytes(in);
    if (remaining < 0) {
        return true;
    }
    // The last item may stand without its separator.
    const int64_t perItem = minBytesPerItem < 1 ? 1 : minBytesPerItem;
    return count <= (remaining + 1) / perItem;
}

void FillTrace(DataStore& store, const std::vector<float>& ys) {
    // Reading a file makes no store for an acquisition: nothing is recorded.
    const HistoryList held = store.history;
    store.InitialiseStorage();
    store.history = held;
    std::copy(ys.begin(), ys.end(), store.values.GetData());
    store.dataMin = *std::min_element(ys.begin(), ys.end());
    store.dataMax = *std::max_element(ys.begin(), ys.end());
}

} // namespace datamodel_detail
