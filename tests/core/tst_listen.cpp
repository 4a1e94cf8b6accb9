// SPDX-License-Identifier: GPL-3.0-or-later
// The listener's core without a port: recorded lines (frames and the moments
// their reads were taken) played into it at their timing. Frames cut,
// told apart, paired and decoded; the line's troubles named, and none on a
// clean line; the line settings that bytes read at a wrong one fit.

#include "catalogue/catalogue.h"
#include "core/listen.h"
#include "core/listen_idle.h"
#include "framing/codec.h"
#include "framing/framing.h"
#include "sim/sim_peers.h"

#include <QtTest>

using namespace relvo;
using namespace relvo::core;
using Role = Heard::Role;
using relvo::test::bytes;

namespace {

QByteArray words(int slave, int fc, const QList<int> &values)
{
    QByteArray out = bytes({slave, fc, 2 * static_cast<int>(values.size())});
    for (int v : values)
        out += bytes({(v >> 8) & 0xFF, v & 0xFF});
    return out;
}

QByteArray read_request(int slave, int fc, int first, int count)
{
    return bytes({slave, fc, first >> 8, first & 0xFF, count >> 8, count & 0xFF});
}

// The registers 40001-40030 of a 531: firmware "2.4H", name "M531", 9600
// RTU, address `slave`, 20 mA inputs on channels 0-3.
QList<int> block_531(int slave, const QString &name = "M531")
{
    const QByteArray n = name.toLatin1();
    QList<int> r(30, 0);
    r[1] = '2' << 8 | '.';
    r[2] = '4' << 8 | 'H';
    r[3] = n[1] << 8 | n[0];
    r[4] = n[3] << 8 | n[2];
    r[5] = 0x7B;
    r[6] = slave;
    r[10] = 6;    // 20 mA
    r[11] = 0x0F; // channels 0-3
    r[14] = 12345;
    r[15] = 4000;
    r[16] = 20000;
    r[17] = 0;
    return r;
}

// A line as recorded: each read with the moment it was taken, at the
// line's baud rate.
struct Recording {
    explicit Recording(int baud = 9600, bool ascii = false) : baud(baud), ascii(ascii) {}
    int baud;
    bool ascii;
    int64_t t = 1'000'000;
    std::vector<std::pair<QByteArray, int64_t>> reads;

    int64_t char_us() const { return 11'000'000 / baud; }
    QByteArray framed(const QByteArray &adu) const { return ascii ? ascii_encode(adu) : rtu_encode(adu); }
    // A frame after a silence, read whole once its last byte came.
    void frame(const QByteArray &adu, int64_t silence_us) { raw(framed(adu), silence_us); }
    void raw(const QByteArray &wire, int64_t silence_us)
    {
        t += silence_us + wire.size() * char_us();
        reads.push_back({wire, t});
    }
    // A frame read in two pieces with a silence between them.
    void split(const QByteArray &adu, int at, int64_t silence_us, int64_t inside_us)
    {
        const QByteArray wire = framed(adu);
        raw(wire.left(at), silence_us);
        raw(wire.mid(at), inside_us);
    }
    // A frame that came right after the one before, in the same read.
    void and_then(const QByteArray &adu)
    {
        const QByteArray wire = framed(adu);
        t += wire.size() * char_us();
        reads.back().first += wire;
        reads.back().second = t;
    }
    void quiet(int64_t us) { t += us; }
};

ListenPlan plan_for(const Recording &r, QList<AddressModel> models = {})
{
    ListenPlan p;
    p.port_name = "recording";
    p.line.baud = r.baud;
    p.line.ascii = r.ascii;
    p.models = models;
    return p;
}

// Plays the recording into a listener driven by hand, as its port and
// timers would, and ends it a second after the last read.
std::vector<Heard> play(LineListener &l, const Recording &r, const ListenPlan &plan)
{
    std::vector<Heard> out;
    const auto c = QObject::connect(&l, &LineListener::heard, [&out](const Heard &h) { out.push_back(h); });
    l.begin(plan, r.reads.empty() ? 0 : r.reads.front().second - 1'000'000);
    // A port hands bytes over as they come: the silence before a read is
    // over once its first byte has come.
    const int64_t char_us = 11'000'000 / r.baud;
    for (const auto &[wire, t] : r.reads) {
        l.tick(t - (wire.size() - 1) * char_us);
        l.take(wire, t);
    }
    l.end(r.t + 1'000'000);
    QObject::disconnect(c);
    return out;
}

QStringList roles(const std::vector<Heard> &heard)
{
    static const char *names[] = {"request", "reply", "no reply", "broadcast", "late reply", "stray", "noise"};
    QStringList out;
    for (const Heard &h : heard)
        out << QString("%1 %2").arg(names[static_cast<int>(h.role)]).arg(h.slave());
    return out;
}

QStringList troubles(const QList<Finding> &findings)
{
    QStringList out;
    for (const Finding &f : findings)
        out << f.name;
    return out;
}

const catalogue::Model *model(const char *name)
{
    return catalogue::find_model(name);
}

} // namespace

class TstListen : public QObject {
    Q_OBJECT

private slots:
    // A master polls a 531 (its model given), a 583 (named on the line by a
    // read of its name) and a silent address, writes a setting and a coil,
    // gets an exception, broadcasts a Sync; a reply comes in three reads, two
    // frames in one read. Every frame is decoded and paired, with the
    // silence before it.
    void a_captured_conversation()
    {
        Recording r;
        const int64_t turn = 6'000;   // the slaves' turnaround
        const int64_t pause = 20'000; // the master's pause between exchanges
        r.frame(read_request(1, 4, 0, 30), 0);
        r.frame(words(1, 4, block_531(1)), turn);
        r.frame(read_request(2, 4, 0, 13), pause);
        QList<int> block_583(13, 0);
        block_583[3] = '5' << 8 | 'M';
        block_583[4] = '3' << 8 | '8';
        block_583[9] = 0x0100; // do0 on
        r.frame(words(2, 4, block_583), turn);
        r.frame(read_request(9, 4, 0, 30), pause); // nobody at 9
        r.frame(bytes({1, 6, 0, 6, 0, 5}), 500'000);
        r.frame(bytes({1, 6, 0, 6, 0, 5}), turn);
        r.frame(bytes({2, 5, 0, 16, 0xFF, 0}), pause);
        r.frame(bytes({2, 5, 0, 16, 0xFF, 0}), turn);
        r.frame(read_request(2, 4, 0, 100), pause);
        r.frame(bytes({2, 0x84, 2}), turn);
        r.frame(bytes({255, 6, 0, 0, 0, 10}), pause);
        // A reply handed over in three reads, the pauses shorter than the silence that ends a frame.
        r.frame(read_request(1, 4, 14, 2), pause);
        const QByteArray reply = rtu_encode(words(1, 4, {12000, 4000}));
        r.raw(reply.left(3), turn);
        r.raw(reply.mid(3, 3), r.char_us());
        r.raw(reply.mid(6), 2 * r.char_us());
        // A request and its reply in one read (a slow reader).
        r.frame(read_request(1, 4, 14, 1), pause);
        r.and_then(words(1, 4, {5000}));

        LineListener l;
        const std::vector<Heard> heard = play(l, r, plan_for(r, {{1, model("531")}}));
        QCOMPARE(roles(heard), (QStringList{"request 1", "reply 1", "request 2", "reply 2", "request 9", "no reply 9",
                                            "request 1", "reply 1", "request 2", "reply 2", "request 2", "reply 2",
                                            "request 255", "broadcast 255", "request 1", "reply 1", "request 1",
                                            "reply 1"}));
        QStringList meanings;
        for (const Heard &h : heard)
            meanings << h.meaning;
        QCOMPARE(meanings[0], QString("read input 40001+30 (531)"));
        QVERIFY2(meanings[1].startsWith("40001+30 (531: ")
                     && meanings[1].contains("ch0.input = 12.345 mA, ch1.input = 4 mA, ch2.input = 20 mA, "
                                             "ch3.input = 0 mA, "),
                 qPrintable(meanings[1]));
        QVERIFY2(meanings[1].contains("firmware = 2.4H") && meanings[1].contains("name = M531")
                     && meanings[1].contains("baud = 9600") && meanings[1].contains("type = 20 mA"),
                 qPrintable(meanings[1]));
        // The 583 is known from its name from then on.
        QVERIFY2(meanings[3].contains("do0 = on") && meanings[3].contains("name = M583"), qPrintable(meanings[3]));
        QCOMPARE(l.modules().known_by(2), QString("named M583 on the line"));
        QCOMPARE(l.modules().known_by(1), QString("given"));
        QCOMPARE(meanings[4], QString("read input 40001+30"));
        QVERIFY2(meanings[5].startsWith("no reply before the next request (after 5"), qPrintable(meanings[5]));
        QCOMPARE(meanings[6], QString("write 40007 = 5 (531: address = 5)"));
        QCOMPARE(meanings[7], QString("40007 = 5 (531)"));
        QCOMPARE(meanings[8], QString("write coil 17 = on (583: do0 = on)"));
        QCOMPARE(meanings[11], QString("exception 02 illegal data address"));
        QCOMPARE(meanings[12], QString("write 40001 = 10 (sync)"));
        QCOMPARE(meanings[13], QString("no reply awaited"));
        QCOMPARE(meanings[15], QString("40015+2 (531: ch0.input = 12 mA, ch1.input = 4 mA)"));
        QCOMPARE(meanings[17], QString("40015+1 (531: ch0.input = 5 mA)"));

        // Paired: each reply with its request, the turnaround its silence.
        for (const Heard &h : heard) {
            if (h.role != Role::Reply)
                continue;
            QVERIFY(answers(h.request, h.piece.adu));
            if (&h != &heard.back()) {
                QVERIFY2(std::abs(h.turnaround_us() - turn) < 1000, qPrintable(QString::number(h.turnaround_us())));
                QCOMPARE(h.piece.silence_us, h.turnaround_us());
            }
        }
        QVERIFY(std::abs(heard[2].piece.silence_us - pause) < 1000);
        QCOMPARE(heard[17].piece.silence_us, 0); // back to back in one read
        QCOMPARE(heard[11].result, ExchangeResult::Exception);
        // As rows of the traffic window.
        const TrafficFrame row = heard[1].traffic(Link::mode_rtu);
        QCOMPARE(row.direction, TrafficFrame::Direction::Reply);
        QCOMPARE(row.result, ExchangeResult::Ok);
        QCOMPARE(row.request, read_request(1, 4, 0, 30));
        QCOMPARE(module_of(row.request, frame_adu(row)), QString("M531 2.4H"));
        QCOMPARE(heard[5].traffic(Link::mode_rtu).result, ExchangeResult::Timeout);
        QVERIFY(l.diagnosis().summary().isEmpty());
    }

    // A frame whose bytes pause inside it: shorter than 3.5 characters it
    // is one frame; longer, the silence ends it, and its rest is named.
    void a_frame_split_by_a_gap_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<double>("gap_chars");
        QTest::addColumn<bool>("whole");
        QTest::newRow("1 character at 9600") << 9600 << 1.0 << true;
        QTest::newRow("3 characters at 9600") << 9600 << 3.0 << true;
        QTest::newRow("4 characters at 9600") << 9600 << 4.0 << false;
        QTest::newRow("10 characters at 9600") << 9600 << 10.0 << false;
        QTest::newRow("3 characters at 1200") << 1200 << 3.0 << true;
        QTest::newRow("5 characters at 1200") << 1200 << 5.0 << false;
        // Above 19200 the silence is 1.75 ms, whatever the rate.
        QTest::newRow("1.5 ms at 115200") << 115200 << 1500.0 / (11e6 / 115200) << true;
        QTest::newRow("2 ms at 115200") << 115200 << 2000.0 / (11e6 / 115200) << false;
    }
    void a_frame_split_by_a_gap()
    {
        QFETCH(int, baud);
        QFETCH(double, gap_chars);
        QFETCH(bool, whole);
        Recording r(baud);
        r.frame(read_request(3, 4, 0, 2), 0);
        r.split(words(3, 4, {7, 8}), 4, 10'000, static_cast<int64_t>(gap_chars * r.char_us()));
        r.frame(read_request(3, 4, 0, 2), 20'000);
        LineListener l;
        const std::vector<Heard> heard = play(l, r, plan_for(r));
        if (whole) {
            QCOMPARE(roles(heard), (QStringList{"request 3", "reply 3", "request 3", "no reply 3"}));
            QCOMPARE(heard[1].meaning, QString("40001+2 = 7, 8"));
            return;
        }
        QCOMPARE(roles(heard), (QStringList{"request 3", "reply 3", "noise 3", "request 3", "no reply 3"}));
        QCOMPARE(heard[1].result, ExchangeResult::Checksum);
        QCOMPARE(heard[1].meaning, QString("garbled: 4 of 9 bytes, then a silence"));
        QVERIFY2(heard[2].meaning.startsWith("the rest of a frame cut by a silence of "), qPrintable(heard[2].meaning));
        QVERIFY2(heard[2].meaning.endsWith(" ms (more than 3.5 characters): a reply of slave 3"),
                 qPrintable(heard[2].meaning));
        QVERIFY(heard[2].piece.cut);
    }

    // A master whose every frame is cut by a silence, and a port that hands
    // the rest over in one go once the silence was seen (faster than the
    // line could carry it): the silence named is at least the 3.5
    // characters that ended the frame, and frames that check put together
    // are no sign of a wrong baud rate.
    void replies_cut_by_a_silence_data()
    {
        QTest::addColumn<int>("at");
        for (int at = 3; at < 9; ++at)
            QTest::addRow("cut after %d bytes", at) << at;
    }
    void replies_cut_by_a_silence()
    {
        QFETCH(int, at);
        ListenPlan plan;
        plan.line.baud = 1200;
        const int64_t char_us = 11'000'000 / 1200;
        FrameSplitter probe(false, 1200);
        LineListener l;
        std::vector<Heard> heard;
        QObject::connect(&l, &LineListener::heard, [&heard](const Heard &h) { heard.push_back(h); });
        int64_t t = 1'000'000;
        l.begin(plan, t);
        const QByteArray request = rtu_encode(read_request(3, 4, 0, 2));
        const QByteArray reply = rtu_encode(words(3, 4, {7, 8}));
        for (int i = 0; i < 20; ++i) {
            for (const auto &[frame, cut] : {std::pair{request, std::min(at, 7)}, std::pair{reply, at}}) {
                l.take(frame.left(cut), t += 100'000);
                l.tick(t += probe.gap_us() + char_us); // the silence ends the frame
                l.take(frame.mid(cut), t += 1'000);
            }
        }
        l.end(t + 1'000'000);
        int rests = 0;
        for (const Heard &h : heard) {
            if (!h.piece.cut || h.piece.adu.isEmpty())
                continue;
            ++rests;
            QVERIFY2(h.piece.silence_us >= probe.gap_us(), qPrintable(h.meaning));
            const QString figure = h.meaning.section("silence of ", 1).section(" ms", 0, 0);
            QVERIFY2(figure.toDouble() * 1000 >= probe.gap_us() - 50, qPrintable(h.meaning));
        }
        QCOMPARE(rests, 40);
        QCOMPARE(troubles(l.diagnosis().summary()), QStringList{"Checksum errors"});
        QVERIFY2(l.diagnosis().summary()[0].evidence.contains("cut in two by a silence"),
                 qPrintable(l.diagnosis().summary()[0].evidence));
    }

    // ASCII: frames from ":" to CR LF, whatever the reads; a bad LRC, a frame
    // without its end, characters outside a frame.
    void ascii()
    {
        Recording r(19200, true);
        const QByteArray request = ascii_encode(read_request(17, 3, 5, 2));
        r.raw(request.left(5), 0);
        r.raw(request.mid(5), 30'000); // ASCII frames may pause for up to a second
        r.frame(words(17, 3, {0x7B, 17}), 4'000);
        r.frame(read_request(17, 3, 5, 2), 40'000);
        r.raw(ascii_encode(words(17, 3, {0x7B, 17}), true), 4'000); // a wrong LRC
        r.raw("xx", 40'000);
        r.raw(ascii_encode(read_request(17, 3, 5, 2)).left(9), 0);
        r.frame(read_request(17, 6, 6, 10), 0); // its ":" ends the one before
        r.frame(bytes({17, 6, 0, 6, 0, 10}), 4'000);
        LineListener l;
        const std::vector<Heard> heard = play(l, r, plan_for(r, {{17, model("531")}}));
        QCOMPARE(roles(heard), (QStringList{"request 17", "reply 17", "request 17", "reply 17", "noise -1",
                                            "noise -1", "request 17", "reply 17"}));
        QCOMPARE(heard[0].meaning, QString("read holding 40006+2 (531)"));
        QCOMPARE(heard[1].meaning, QString("40006+2 (531: baud = 9600, data_bits = 8, parity = n, protocol = RTU, "
                                           "address = 17)"));
        QCOMPARE(heard[1].piece.raw, ascii_encode(words(17, 3, {0x7B, 17})));
        QCOMPARE(heard[3].meaning, QString("LRC error"));
        QCOMPARE(heard[4].meaning, QString("not a frame: 2 bytes outside a frame"));
        QCOMPARE(heard[5].meaning, QString("not a frame: a frame without its CR LF"));
        QCOMPARE(heard[6].meaning, QString("write 40007 = 10 (531: address = 10)"));
        QCOMPARE(heard[7].traffic(Link::mode_ascii).result, ExchangeResult::Ok);
    }

    // A busy line: frames back to back with only the silence between them,
    // many in one read; and garbage between two frames in one read.
    void back_to_back()
    {
        Recording r(115200);
        const QList<int> block = block_531(4);
        for (int i = 0; i < 50; ++i) {
            r.frame(read_request(4, 4, 0, 30), 1'750);
            r.frame(words(4, 4, block), 1'750);
        }
        // Everything in three reads.
        QByteArray all;
        for (const auto &read : r.reads)
            all += read.first;
        Recording together(115200);
        together.raw(all.left(1000), 0);
        together.raw(all.mid(1000, 1000) + bytes({0x12, 0x34, 0x56}), 0);
        together.raw(all.mid(2000), 0);
        LineListener l;
        const std::vector<Heard> heard = play(l, together, plan_for(together));
        int requests = 0, replies = 0, noise = 0;
        for (const Heard &h : heard) {
            requests += h.role == Role::Request;
            replies += h.role == Role::Reply && h.result == ExchangeResult::Ok;
            noise += h.role == Role::Noise || (h.role == Role::Reply && h.result != ExchangeResult::Ok);
        }
        QCOMPARE(requests, 50);
        QCOMPARE(replies, 49);
        QCOMPARE(noise, 1); // the three bytes, with the reply they broke into
    }

    void diagnosis_of_a_listened_line_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("a clean line") << "clean" << QStringList{};
        QTest::newRow("nothing heard") << "silent" << QStringList{"Nothing received"};
        QTest::newRow("a line at 1200 read at 9600")
            << "1200" << QStringList{"No valid frame: wrong baud rate or parity?"};
        QTest::newRow("frames that fail their check") << "noise" << QStringList{"Checksum errors"};
        QTest::newRow("one address garbled")
            << "shared" << QStringList{"Replies garbled at one address: two modules at it?"};
        QTest::newRow("a slave near the master's timeout") << "slow" << QStringList{"Slave answers late"};
        QTest::newRow("a reply after the master moved on") << "late" << QStringList{"Slave answers late"};
        QTest::newRow("a slave that never answers") << "missing" << QStringList{"A slave never answers"};
    }
    // Ten seconds of a master polling three modules, one trouble injected.
    void diagnosis_of_a_listened_line()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, named);
        Recording r;
        if (line == "silent")
            r.quiet(8'000'000);
        // Each of the line's characters read as 00 or 80 (a stop bit that
        // reads 0, or the last bit sampled in the idle stop), a burst a poll.
        for (int burst = 0; burst < 40 && line == "1200"; ++burst) {
            QByteArray read;
            for (int i = 0; i < 24; ++i)
                read += static_cast<char>((burst * 7 + i * 5) % 3 ? 0x00 : 0x80);
            r.raw(read, 200'000);
        }
        const QList<int> block = block_531(1);
        for (int pass = 0; pass < 40 && line != "silent" && line != "1200"; ++pass) {
            for (int slave : {1, 2, 3}) {
                r.frame(read_request(slave, 4, 0, 10), 30'000);
                QByteArray reply = rtu_encode(words(slave, 4, block.mid(0, 10)));
                int64_t turn = 5'000;
                if (line == "noise" && pass % 7 == 3 && slave == pass % 3 + 1)
                    reply[9] = static_cast<char>(reply[9] ^ 0x10); // a bit flipped
                if (line == "shared" && slave == 2)
                    reply = bytes({2, 0x04, 0x10, 0, 0, 0x22, 0x80, 0}); // two replies at once
                if (line == "slow" && slave == 3)
                    turn = 260'000;
                if (line == "late" && slave == 3 && pass % 10 == 0) {
                    r.frame(read_request(1, 4, 0, 10), 300'000); // the master gave up on 3
                    r.raw(reply, 2'000);                         // which answers now
                    r.frame(words(1, 4, block.mid(0, 10)), 3'000);
                    continue;
                }
                if (slave == 2 && (pass % 5 == 0 || line == "missing") && line != "shared") {
                    r.quiet(300'000); // 2 misses one, and the master waits 300 ms
                    continue;
                }
                r.raw(reply, turn);
            }
        }
        LineListener l;
        play(l, r, plan_for(r));
        QCOMPARE(troubles(l.diagnosis().summary()), named);
        for (const Finding &f : l.diagnosis().summary()) {
            QVERIFY(f.count > 0);
            QVERIFY(!f.evidence.isEmpty() && !f.hint.isEmpty());
        }
        if (line == "shared")
            QVERIFY2(l.diagnosis().summary()[0].evidence.startsWith("slave 2: "),
                     qPrintable(l.diagnosis().summary()[0].evidence));
        if (line == "1200")
            QCOMPARE(l.diagnosis().summary()[0].hint, QString("Set the port to 1200 baud: the bytes fit it."));
        if (line == "missing")
            QVERIFY2(QRegularExpression("^no reply from slave 2: \\d+ requests unanswered \\(module missing, or the "
                                        "master set to a wrong address\\?\\)$")
                         .match(l.diagnosis().summary()[0].evidence)
                         .hasMatch(),
                     qPrintable(l.diagnosis().summary()[0].evidence));
        if (line == "slow")
            QVERIFY2(l.diagnosis().summary()[0].evidence.contains("slave 3 answers after up to 26"),
                     qPrintable(l.diagnosis().summary()[0].evidence));
    }

    // relvo polling: its own traffic as the link announces it.
    void diagnosis_of_relvo_polling_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("clean, writes of one register answered with their request")
            << "clean" << QStringList{};
        QTest::newRow("the adapter echoes") << "echo" << QStringList{"Adapter echo"};
        QTest::newRow("the echo comes before the request has left the port")
            << "early echo" << QStringList{"Adapter echo"};
        QTest::newRow("another master") << "master" << QStringList{"Another master on the bus"};
        QTest::newRow("nothing comes back") << "silent" << QStringList{"Nothing received"};
        QTest::newRow("late replies") << "late" << QStringList{"Slave answers late"};
        QTest::newRow("a slave that never answers") << "missing" << QStringList{"A slave never answers"};
    }
    void diagnosis_of_relvo_polling()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, named);
        LineSetting s;
        LineDiagnosis d(s, true, 1'000'000);
        int64_t t = 1'000'000;
        d.start(t);
        for (int i = 0; i < 30; ++i) {
            QByteArray request = i % 2 ? bytes({1, 6, 0, 7, 0, 1}) : read_request(1, 4, 0, 2);
            if (line == "missing" && i % 3 == 0)
                request = read_request(9, 4, 0, 2);
            TrafficFrame out;
            out.direction = TrafficFrame::Direction::Request;
            out.mode = Link::mode_rtu;
            out.request = request;
            out.wire = rtu_encode(request);
            out.time_us = t;
            d.traffic(out);
            TrafficFrame back = out;
            back.direction = TrafficFrame::Direction::Reply;
            back.result = ExchangeResult::Ok;
            back.wire = rtu_encode(i % 2 ? request : words(1, 4, {0, 1}));
            back.round_trip_us = 20'000;
            if (line == "echo") {
                back.wire = out.wire + back.wire;
                back.result = ExchangeResult::Checksum;
            }
            if (line == "early echo") {
                TrafficFrame early = back;
                early.result = ExchangeResult::Discarded;
                early.wire = out.wire;
                early.detail = "came before the request had left the port";
                d.traffic(early);
            }
            if (line == "master" && i % 3 == 0) {
                TrafficFrame other = back;
                other.result = ExchangeResult::Discarded;
                other.request.clear();
                other.wire = rtu_encode(read_request(7, 3, 0, 4)) + rtu_encode(words(7, 3, {1, 2, 3, 4}));
                other.detail = "left on the line before the request";
                d.traffic(other);
            }
            if (line == "silent" || request[0] == 9) {
                back.result = ExchangeResult::Timeout;
                back.wire.clear();
                back.round_trip_us = 1'000'000;
            }
            if (line == "late" && i % 4 == 0) {
                back.result = ExchangeResult::Timeout;
                back.wire.clear();
                d.traffic(back);
                TrafficFrame after = back;
                after.result = ExchangeResult::Discarded;
                after.wire = rtu_encode(i % 2 ? request : words(1, 4, {0, 1}));
                after.detail = "left on the line before the request";
                after.time_us = t + 1'200'000;
                d.traffic(after);
                t += 1'300'000;
                continue;
            }
            back.time_us = t + back.round_trip_us;
            d.traffic(back);
            t += 100'000;
            d.update(t);
        }
        d.update(t);
        QCOMPARE(troubles(d.summary()), named);
        QCOMPARE(troubles(d.now()), named);
    }

    // A flood of noise: what holds now is judged over the last 100,000
    // events, and says so, however many came in the 10 s.
    void a_flood_is_judged_over_the_last_events()
    {
        LineDiagnosis d(LineSetting{}, false);
        int64_t t = 1'000'000;
        d.start(t);
        Heard h;
        h.role = Role::Noise;
        h.piece.raw = QByteArray(8, '\x5A');
        h.piece.error = "bad CRC";
        for (int i = 0; i < 250'000; ++i) {
            h.time_us = t += 8;
            d.heard(h);
            d.bytes_heard(8, t);
        }
        d.update(t);
        QCOMPARE(troubles(d.now()), QStringList{"No valid frame: wrong baud rate or parity?"});
        const QString evidence = d.now()[0].evidence;
        QVERIFY2(evidence.startsWith("800000 bytes over the last 100000 events (0.8 s), none in a frame that checks"),
                 qPrintable(evidence));
    }

    // The link tells what came while no exchange ran a read at a time: a frame
    // that spans two reads is one row, two frames in one read two rows;
    // another master's request and its reply are named, and so is a late
    // reply to relvo's request. Each row carries its bytes; the diagnosis
    // is told the same bytes as the link told them.
    void bytes_between_exchanges_cut_into_frames()
    {
        const int64_t char_us = 11'000'000 / 9600;
        const QByteArray ask = rtu_encode(read_request(7, 4, 0, 2));
        const QByteArray answer = rtu_encode(words(7, 4, {7, 8}));
        const QByteArray mine = read_request(1, 4, 0, 1);
        int64_t t = 1'000'000;
        const auto told = [&t](const QByteArray &wire, int64_t after_us, const QByteArray &request = {}) {
            TrafficFrame f;
            f.direction = TrafficFrame::Direction::Reply;
            f.mode = Link::mode_rtu;
            f.result = ExchangeResult::Discarded;
            f.wire = wire;
            f.request = request;
            f.discarded = wire.size();
            f.time_us = t += after_us;
            f.detail = "came while no exchange ran";
            return f;
        };
        TrafficFrame sent;
        sent.mode = Link::mode_rtu;
        sent.request = mine;
        sent.wire = rtu_encode(mine);
        TrafficFrame ended = sent;
        ended.direction = TrafficFrame::Direction::Reply;
        ended.result = ExchangeResult::Timeout;
        ended.wire.clear();

        IdleBytes idle;
        std::vector<IdleBytes::Cut> out;
        idle.take(told(ask.left(3), 50'000), 9600, out);
        idle.take(told(ask.mid(3) + answer, (ask.size() - 3 + answer.size()) * char_us), 9600, out);
        idle.take(told(QByteArray("\x13\x22", 2), 20'000), 9600, out);
        idle.idle(t + 10'000, out);
        idle.take(sent, 9600, out);
        idle.take(ended, 9600, out);
        idle.take(told(rtu_encode(words(1, 4, {9})), 40'000), 9600, out);
        idle.take(sent, 9600, out);
        // What the link drops before its next request goes with it, as it is.
        idle.take(told(QByteArray("\x01\x02", 2), 1'000, mine), 9600, out);

        QStringList rows;
        for (const IdleBytes::Cut &c : out)
            rows << core::meaning(c.row) + " [" + frame_text(c.row.wire, false) + ']';
        QCOMPARE(rows, (QStringList{"another master's request: read input 40001+2 [" + frame_text(ask, false) + ']',
                                    "reply to another master: 40001+2 = 7, 8 [" + frame_text(answer, false) + ']',
                                    "not a frame: 2 bytes, too short for a frame [13 22]",
                                    "read input 40001+1 [" + frame_text(sent.wire, false) + ']', "timeout []",
                                    "late reply: 40001+1 = 9 [" + frame_text(rtu_encode(words(1, 4, {9})), false) + ']',
                                    "read input 40001+1 [" + frame_text(sent.wire, false) + ']',
                                    "came while no exchange ran [01 02]"}));
        QCOMPARE(out[0].row.request, read_request(7, 4, 0, 2));
        QCOMPARE(out[0].told.request, QByteArray());
        QCOMPARE(out[0].told.wire, ask);
        QVERIFY(!idle.holding());
    }

    // Which byte values a UART reads from a line at another setting.
    void readable_bytes_data()
    {
        QTest::addColumn<int>("line_baud");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("reader_baud");
        QTest::addColumn<int>("values");
        QTest::newRow("the same") << 9600 << "n8" << 9600 << 256;
        QTest::newRow("twice as slow") << 9600 << "n8" << 19200 << 9; // pairs of equal bits, or 00
        QTest::newRow("four times as slow") << 9600 << "n8" << 38400 << 3; // 00, 80, F8
        QTest::newRow("ten times as slow or more") << 9600 << "n8" << 115200 << 1; // every 0 read as 00
        QTest::newRow("faster: anything") << 19200 << "n8" << 9600 << 256;
        QTest::newRow("even parity read without") << 9600 << "e8" << 9600 << 129; // odd bytes, or 00
        QTest::newRow("7 bits even parity read as 8 bits") << 9600 << "e7" << 9600 << 128;
    }
    void readable_bytes()
    {
        QFETCH(int, line_baud);
        QFETCH(QString, line);
        QFETCH(int, reader_baud);
        QFETCH(int, values);
        LineSetting l;
        l.baud = line_baud;
        l.parity = line[0].toLatin1();
        l.bits = line.mid(1).toInt();
        LineSetting reader;
        reader.baud = reader_baud;
        QCOMPARE(readable(l, reader).count(), values);
    }

    // ASCII frames of a line with 7 data bits and even parity, read with 8
    // and none: the parity bit is the top bit of each byte. The setting is
    // named, and the bytes read back make the frames.
    void seven_bits_even_parity_read_as_eight()
    {
        QByteArray line;
        for (int i = 0; i < 6; ++i)
            line += ascii_encode(read_request(3, 3, i, 2)) + ascii_encode(words(3, 3, {i, 100 + i}));
        QByteArray read;
        for (char c : line)
            read += static_cast<char>(c | ((__builtin_popcount(static_cast<uint8_t>(c)) & 1) << 7));
        LineSetting listened;
        listened.ascii = true;
        const auto fit = fit_line(read, listened);
        QVERIFY(fit);
        QCOMPARE(fit->line.bits, 7);
        QCOMPARE(fit->line.parity, 'e');
        QCOMPARE(fit->frames, 12);
        QCOMPARE(fit->setting_text(listened), QString("7 data bits, parity e, 1 stop bit"));
        // Random bytes fit nothing.
        QByteArray noise;
        for (int i = 0; i < 400; ++i)
            noise += static_cast<char>((static_cast<uint32_t>(i) * 7919u + static_cast<uint32_t>(i * i) * 104729u) >> 3);
        QVERIFY(!fit_line(noise, listened));
    }

    void model_lists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("two") << "5:539 7:557" << "5=539 7=557";
        QTest::newRow("commas, case") << "5:539P, 12:583" << "5=539p 12=583";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("no model") << "5" << "\"5\" is not ADDRESS:MODEL (like 5:539)";
        QTest::newRow("address 0") << "0:531" << "\"0:531\": the address must be 1 to 247";
        QTest::newRow("address 248") << "248:531" << "\"248:531\": the address must be 1 to 247";
        QTest::newRow("twice") << "5:531 5:583" << "address 5 is given twice";
    }
    void model_lists()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        const auto list = parse_model_list(text);
        if (!list) {
            QCOMPARE(list.error(), result);
            return;
        }
        QStringList got;
        for (const AddressModel &m : *list)
            got << QString("%1=%2").arg(m.first).arg(m.second->name);
        QCOMPARE(got.join(' '), result);
    }

    void an_unknown_model_is_refused()
    {
        const auto list = parse_model_list("5:599");
        QVERIFY(!list);
        QVERIFY2(list.error().startsWith("\"5:599\": no model 599 (531 533 "), qPrintable(list.error()));
    }
};

QTEST_MAIN(TstListen)
#include "tst_listen.moc"
