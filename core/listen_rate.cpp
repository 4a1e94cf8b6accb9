// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/listen_rate.h"

#include "framing/comm_word.h"
#include "core/listen_split.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

namespace relvo::core {

namespace {

// The rates a line may run at, as the communication window lists them.
constexpr auto rates = line_baud_rates;

// Bytes a fit must explain, and how much better than chance it must do it
// (in bits: each byte inside a set of v of the 256 values counts log2(256/v),
// each byte outside it 8 against).
constexpr int least_bytes = 24;
constexpr double least_evidence_bits = 48;
constexpr double most_misses = 0.03;

int parity_bit(unsigned data, char parity)
{
    const int ones = __builtin_popcount(data);
    switch (parity) {
    case 'e': return ones & 1;
    case 'o': return (ones & 1) ^ 1;
    case 'm': return 1;
    default: return 0;
    }
}

// What the reader makes of its samples: the data bits, the parity bit (when
// it has one) and the stop bit. A character whose stop bit reads 0 comes as
// 00; one whose parity is wrong as 00 too, or as it is where the port does
// not check parity. add(byte, clean): clean when the byte holds the data
// bits sampled, not the 00 of an error.
template <class Add>
void reading(unsigned data, int parity_sample, int stop_sample, const LineSetting &reader, Add add)
{
    if (!stop_sample) {
        add(0, false);
        return;
    }
    if (reader.parity != 'n' && parity_sample != parity_bit(data, reader.parity))
        add(0, false);
    add(static_cast<int>(data), true);
}

// The reader's samples, in its own bits from the start edge: the data bits,
// then the parity bit (if any), then the stop bit.
std::vector<double> sample_offsets(const LineSetting &reader)
{
    std::vector<double> at;
    const int n = reader.bits + (reader.parity != 'n' ? 1 : 0) + 1;
    for (int i = 0; i < n; ++i)
        at.push_back(1.5 + i);
    return at;
}

// One character read from a line at the same rate: the samples fall on the
// line's bits 1, 2, ... after its start bit. What follows the line's
// character is idle (1) or the next character's start bit (0) and data.
void same_rate(const LineSetting &line, const LineSetting &reader, ByteSet *set,
               std::map<int, std::vector<int>> *from)
{
    const std::vector<double> at = sample_offsets(reader);
    const int line_bits = 1 + line.bits + (line.parity != 'n' ? 1 : 0) + line.stop;
    for (unsigned v = 0; v < (1u << line.bits); ++v) {
        std::vector<int> bits = {0};
        for (int b = 0; b < line.bits; ++b)
            bits.push_back((v >> b) & 1);
        if (line.parity != 'n')
            bits.push_back(parity_bit(v, line.parity));
        for (int s = 0; s < line.stop; ++s)
            bits.push_back(1);
        const int beyond = std::max<int>(0, static_cast<int>(at.size()) + 1 - line_bits);
        // Idle after the character, or the next one at once with any bits.
        for (unsigned next = 0; next < (1u << beyond) + 1; ++next) {
            std::vector<int> line_level = bits;
            for (int k = 0; k < beyond; ++k)
                line_level.push_back(next == 0 ? 1 : (k == 0 ? 0 : static_cast<int>(((next - 1) >> k) & 1)));
            const auto sample = [&](std::size_t i) { return line_level[static_cast<std::size_t>(at[i])]; };
            unsigned data = 0;
            for (int b = 0; b < reader.bits; ++b)
                data |= static_cast<unsigned>(sample(static_cast<std::size_t>(b))) << b;
            const int parity = reader.parity != 'n' ? sample(static_cast<std::size_t>(reader.bits)) : 0;
            reading(data, parity, sample(at.size() - 1), reader, [&](int byte, bool clean) {
                set->has[byte] = true;
                if (from && clean) {
                    std::vector<int> &source = (*from)[byte];
                    if (std::find(source.begin(), source.end(), static_cast<int>(v)) == source.end())
                        source.push_back(static_cast<int>(v));
                }
            });
        }
    }
}

// A character read from a slower line: it starts at an edge of the line,
// on one of its bit boundaries, in the 0 that makes the edge; each sample
// falls in a line bit known from its offset. A sample that falls within the
// reader's sampling window of a boundary may read either bit.
void slower_line(const LineSetting &line, const LineSetting &reader, ByteSet *set)
{
    const double ratio = static_cast<double>(line.baud) / reader.baud; // line bits per reader bit
    const double window = ratio / 16.0;
    const std::vector<double> at = sample_offsets(reader);
    // Each sample reads a variable: -1 the edge's 0, else an index.
    std::vector<int> var(at.size());
    std::map<long, int> of_bit;
    int vars = 0;
    for (std::size_t i = 0; i < at.size(); ++i) {
        const double x = at[i] * ratio;
        const double frac = x - std::floor(x);
        const long bit = static_cast<long>(std::floor(x));
        if (frac < window || frac > 1 - window)
            var[i] = vars++; // at a boundary: either bit
        else if (bit == 0)
            var[i] = -1;
        else if (const auto it = of_bit.find(bit); it != of_bit.end())
            var[i] = it->second;
        else
            var[i] = of_bit[bit] = vars++;
    }
    for (unsigned a = 0; a < (1u << vars); ++a) {
        const auto sample = [&](std::size_t i) { return var[i] < 0 ? 0 : static_cast<int>((a >> var[i]) & 1); };
        unsigned data = 0;
        for (int b = 0; b < reader.bits; ++b)
            data |= static_cast<unsigned>(sample(static_cast<std::size_t>(b))) << b;
        const int parity = reader.parity != 'n' ? sample(static_cast<std::size_t>(reader.bits)) : 0;
        reading(data, parity, sample(at.size() - 1), reader, [&](int byte, bool) { set->has[byte] = true; });
    }
}

// Frames that check in bytes read at `listened` from a line at the same
// rate with another framing, once read back where each byte comes from one
// line byte only.
int frames_read_back(const QByteArray &bytes, const LineSetting &line, const LineSetting &listened)
{
    ByteSet set;
    std::map<int, std::vector<int>> from;
    same_rate(line, listened, &set, &from);
    QByteArray back;
    FrameSplitter split(listened.ascii || line.bits == 7, line.baud);
    int64_t t = 0;
    const auto flush = [&] {
        split.feed(back, t += 1'000'000);
        split.finish();
        back.clear();
    };
    for (char b : bytes) {
        const auto it = from.find(static_cast<uint8_t>(b));
        if (it == from.end() || it->second.size() != 1) {
            flush(); // a byte that cannot be read back ends what can
            continue;
        }
        back += static_cast<char>(it->second.front());
    }
    flush();
    int frames = 0;
    for (const Piece &p : split.take())
        frames += p.ok();
    return frames;
}

struct Candidate {
    LineSetting line;
    ByteSet set;
    int in = 0;
    double score = 0;
    int frames = 0; // same rate only: frames that check once read back
};

} // namespace

QString LineSetting::text() const
{
    return QStringLiteral("%1,%2,%3,%4").arg(baud).arg(QChar::fromLatin1(parity)).arg(bits).arg(stop);
}

int ByteSet::count() const
{
    int n = 0;
    for (bool b : has)
        n += b;
    return n;
}

ByteSet readable(const LineSetting &line, const LineSetting &reader)
{
    ByteSet set;
    if (line.baud > reader.baud) {
        for (bool &b : set.has)
            b = true;
    } else if (line.baud == reader.baud) {
        same_rate(line, reader, &set, nullptr);
    } else {
        slower_line(line, reader, &set);
    }
    return set;
}

QString RateFit::setting_text(const LineSetting &listened) const
{
    if (line.baud != listened.baud)
        return QStringLiteral("%1 baud%2").arg(line.baud).arg(or_slower ? QStringLiteral(" or slower") : QString());
    QString parity = QStringLiteral("no parity");
    if (line.parity != 'n')
        parity = QStringLiteral("parity %1").arg(QChar::fromLatin1(line.parity));
    return QStringLiteral("%1 data bits, %2, %3 stop bit%4")
        .arg(line.bits)
        .arg(parity)
        .arg(line.stop)
        .arg(line.stop == 1 ? QString() : QStringLiteral("s"));
}

QString RateFit::evidence(const LineSetting &listened) const
{
    QString text = QStringLiteral("%1 of %2 bytes are values a UART at %3 reads from a line at %4 (%5 of the 256 can "
                                  "come out)")
                       .arg(fitting)
                       .arg(bytes)
                       .arg(listened.text(), line.text())
                       .arg(values);
    if (frames > 0)
        text += QStringLiteral("; read back so, they make %1 frame%2 that check")
                    .arg(frames)
                    .arg(frames == 1 ? QString() : QStringLiteral("s"));
    return text;
}

std::optional<RateFit> fit_line(const QByteArray &bytes, const LineSetting &listened)
{
    const auto n = static_cast<int>(bytes.size());
    if (n < least_bytes)
        return std::nullopt;
    std::vector<Candidate> candidates;
    for (int rate : rates)
        if (rate < listened.baud) {
            LineSetting s = listened;
            s.baud = rate;
            candidates.push_back({s, {}, 0, 0, 0});
        }
    for (const auto &[bits, parity, stop] : {std::tuple{8, 'n', 1}, std::tuple{8, 'e', 1}, std::tuple{8, 'o', 1},
                                             std::tuple{7, 'e', 1}, std::tuple{7, 'o', 1}, std::tuple{7, 'n', 2}}) {
        LineSetting s = listened;
        s.bits = bits;
        s.parity = parity;
        s.stop = stop;
        if (s.bits == listened.bits && s.parity == listened.parity)
            continue;
        candidates.push_back({s, {}, 0, 0, 0});
    }
    const Candidate *best = nullptr;
    for (Candidate &c : candidates) {
        c.set = readable(c.line, listened);
        const int values = c.set.count();
        if (values >= 256)
            continue;
        for (char b : bytes)
            c.in += c.set.has[static_cast<uint8_t>(b)];
        const int out = n - c.in;
        if (out > most_misses * n)
            continue;
        c.score = c.in * std::log2(256.0 / values) - 8.0 * out;
        if (c.score < least_evidence_bits)
            continue;
        // Two framings may read alike (8 bits odd parity and 7 bits even
        // parity both read as bytes of even ones): frames that check tell.
        if (c.line.baud == listened.baud)
            c.frames = frames_read_back(bytes, c.line, listened);
        if (!best || c.frames > best->frames || (c.frames == best->frames && c.score > best->score))
            best = &c;
    }
    if (!best)
        return std::nullopt;
    RateFit fit;
    fit.line = best->line;
    fit.bytes = n;
    fit.fitting = best->in;
    fit.values = best->set.count();
    for (const Candidate &c : candidates)
        if (&c != best && c.line.baud < best->line.baud && c.score == best->score)
            fit.or_slower = true;
    fit.frames = best->frames;
    return fit;
}

} // namespace relvo::core
