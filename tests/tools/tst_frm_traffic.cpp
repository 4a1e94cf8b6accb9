// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic window: what each frame's row says, a long poll against
// relvo-sim with a fault injected, the cap on the rows, the filters, pause,
// clear, save, and the statistics.

#include "framing/framing.h"
#include "link/link.h"
#include "link/windows_form.h"
#include "framing/request.h"
#include "shell/frm_MDI.h"
#include "widgets/loop_guard.h"
#include "support/bus_fixture.h"
#include "support/fake_slave.h"
#include "support/file_places.h"
#include "support/message_capture.h"
#include "support/widgets.h"
#include "tools/frm_dialoga.h"
#include "tools/frm_traffic.h"
#include "tools/traffic_text.h"
#include "tools_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

using Result = TrafficFrame::Result;
using Dir = TrafficFrame::Direction;

// Lets a TrafficFrame travel in a QVariant, which the "frame" column of decoding_data() needs. The
// macro has to stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(relvo::TrafficFrame)

namespace {

// Takes ints because a value such as 0xFF would be a narrowing error in a list of char. The cast
// keeps the low eight bits, so each number becomes one byte.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out += static_cast<char>(b);
    return out;
}

// Takes the message without its check: address, function, data. The wire bytes get the CRC from
// rtu_encode, so 01 04 00 00 00 02 goes out with 71 CB behind it.
TrafficFrame request_frame(const QByteArray &adu)
{
    TrafficFrame f;
    f.direction = Dir::Request;
    f.mode = Link::mode_rtu;
    f.request = adu;
    f.wire = rtu_encode(adu);
    return f;
}

// The end of an exchange: a reply (RTU unless the mode says otherwise) or a failure.
TrafficFrame end_frame(const QByteArray &request, const QByteArray &reply, Result result = Result::Ok,
                       const QString &detail = {}, int16_t mode = Link::mode_rtu)
{
    TrafficFrame f;
    f.direction = Dir::Reply;
    f.mode = mode;
    f.tcp_header = mode == Link::mode_tcp;
    // The request travels with the reply because a reply to a read does not say which registers it
    // holds; "40001+2" can only come from the request.
    f.request = request;
    f.result = result;
    f.detail = detail;
    // With no reply the wire stays empty, as after a timeout or a broadcast. RTU goes through
    // tcp_encode too: without the header it gives the plain frame with its CRC.
    if (!reply.isEmpty())
        f.wire = mode == Link::mode_ascii ? ascii_encode(reply) : tcp_encode(reply, mode == Link::mode_tcp);
    return f;
}

// The rows of the traffic list, one text a row: "TX 1 4 read input 40001+2".
QStringList listed(frm_traffic *w)
{
    QStringList out;
    const TrafficModel &m = w->rows();
    // rowCount() follows the filters and kept() does not, so the list holds what the window shows
    // at the moment.
    for (int r = 0; r < m.rowCount(); ++r)
        out << QStringList{m.cell(r, TrafficModel::Direction), m.cell(r, TrafficModel::Slave),
                           m.cell(r, TrafficModel::Function), m.cell(r, TrafficModel::Meaning)}
                   .join(u' ');
    return out;
}

} // namespace

// The bus runs for the whole class. Tests that need the real windows open them from the menu into
// the two pointers, and cleanup() closes them; the others build a window of their own on the stack
// and feed it directly or through a fake module.
class TstFrmTraffic : public QObject {
    Q_OBJECT
    BusFixture bus;
    QPointer<frm_traffic> traffic;
    QPointer<frm_dialoga> terminal;

private slots:
    void initTestCase()
    {
        // 1 answers; 2 never does; 3 spoils its CRC; 4 answers every request
        // with exception 02.
        QVERIFY2(bus.start({"--module", "531@1", "--module", "531@2", "--fault", "2:silent", "--module", "531@3",
                            "--fault", "3:bad-check", "--module", "531@4", "--fault", "4:exception:2"}),
                 qPrintable(bus.error()));
    }
    void cleanup()
    {
        // Ends a poll that a failed test left running, before the windows close. Either pointer is
        // null in a test that did not open its window.
        link().stop_flag = 1;
        for (QWidget *w : {static_cast<QWidget *>(terminal), static_cast<QWidget *>(traffic)})
            if (w)
                close_window(w);
        QTRY_VERIFY(!terminal && !traffic);
    }

    void decoding_data()
    {
        QTest::addColumn<TrafficFrame>("frame");
        QTest::addColumn<QString>("meaning");
        const auto row = [](const char *name, const TrafficFrame &f, const QString &meaning) {
            QTest::newRow(name) << f << meaning;
        };
        // The requests the pages, the search and the tools send.
        const QByteArray coils = bytes({1, 1, 0, 16, 0, 8});
        const QByteArray inputs = bytes({1, 2, 0, 0, 0, 4});
        // Thirty registers make 60 data bytes, the number that the wrong answer further down is
        // measured against.
        const QByteArray read30 = bytes({1, 4, 0, 0, 0, 30});
        row("read coils", request_frame(coils), "read coils 17+8");
        row("read discrete inputs", request_frame(inputs), "read discrete inputs 1+4");
        row("read holding", request_frame(bytes({1, 3, 0, 0, 0, 30})), "read holding 40001+30");
        row("read input", request_frame(read30), "read input 40001+30");
        // Modbus knows two values for a single coil, FF00 for on and 0000 for off. Anything else
        // is shown as it is, in hexadecimal.
        row("write coil on", request_frame(bytes({2, 5, 0, 16, 0xFF, 0})), "write coil 17 = on");
        row("write coil off", request_frame(bytes({2, 5, 0, 16, 0, 0})), "write coil 17 = off");
        row("write coil, a value no module takes", request_frame(bytes({2, 5, 0, 16, 0x12, 0x34})),
            "write coil 17 = 1234h");
        row("write the address", request_frame(bytes({1, 6, 0, 6, 0, 12})), "write 40007 = 12 (address)");
        row("write the Rx/Tx delay", request_frame(bytes({1, 6, 0, 7, 0, 5})), "write 40008 = 5 (Rx/Tx delay, ms)");
        // From here on the same register, 40001, takes commands, and the written value decides the
        // words in brackets.
        row("sync broadcast", request_frame(bytes({255, 6, 0, 0, 0, 10})), "write 40001 = 10 (sync)");
        row("sync of the digital pages", request_frame(bytes({255, 6, 0, 0, 0, 0})), "write 40001 = 0 (sync)");
        row("zero", request_frame(bytes({1, 6, 0, 0, 0, 20})), "write 40001 = 20 (zero)");
        row("span", request_frame(bytes({1, 6, 0, 0, 0, 30})), "write 40001 = 30 (span)");
        row("zero of channel 3", request_frame(bytes({1, 6, 0, 0, 0, 24})), "write 40001 = 24 (zero channel 3)");
        row("span of channel 7", request_frame(bytes({1, 6, 0, 0, 0, 38})), "write 40001 = 38 (span channel 7)");
        row("K3", request_frame(bytes({1, 6, 0, 0, 0, 39})), "write 40001 = 39 (K3)");
        // The number in the text is the plain decimal value of the word, 0x7B = 123, and the
        // brackets hold what the word sets.
        row("communication word 9600 RTU", request_frame(bytes({1, 6, 0, 5, 0, 0x7B})),
            "write 40006 = 123 (9600 baud, 8 bits, parity n/s, RTU)");
        row("communication word 115200 ASCII 7e", request_frame(bytes({1, 6, 0, 5, 0, 0x17})),
            "write 40006 = 23 (115200 baud, 7 bits, parity e, ASCII)");
        // 0xFC18 is 64536 unsigned, and 64536 - 65536 = -1000. The text gives both, since the
        // frame does not say which one is meant.
        row("a negative output value", request_frame(bytes({1, 6, 0, 14, 0xFC, 0x18})),
            "write 40015 = 64536 (-1000)");
        // Coils are packed lowest bit first. 0x0D gives 10110000 and 0x02 goes on with 01; the
        // count of 10 cuts off the six spare bits of the second byte.
        row("write coils", request_frame(bytes({1, 15, 0, 16, 0, 10, 2, 0x0D, 0x02})),
            "write coils 17+10 = 1011000001");
        // Five values are written, but the text stops after four and marks the rest with an
        // ellipsis.
        row("write registers", request_frame(bytes({1, 16, 0, 14, 0, 5, 10, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5})),
            "write 40015+5 = 1, 2, 3, 4, …");
        // The first register is '5' and 'M', 0x354D = 13645. The name takes the low byte of each
        // register first, which turns "5M13" into "M531".
        row("write the name", request_frame(bytes({1, 16, 0, 3, 0, 2, 4, '5', 'M', '1', '3'})),
            "write 40004+2 = 13645, 12595 (name \"M531\")");
        row("another function", request_frame(bytes({1, 8, 0, 0, 0x12, 0x34})), "function 8, 4 data bytes");
        // With too few bytes for a start and a count, the text falls back to the general form
        // instead of reading past the end.
        row("a request cut short", request_frame(bytes({1, 4, 0})), "function 4, 1 data bytes");

        // Good replies.
        row("coils", end_frame(coils, bytes({1, 1, 1, 0x0D})), "coils 17+8 = 10110000");
        // 0x05 has its lowest bit first as 10100000. The request asked for four inputs, so the
        // text ends at 1010; the reply alone could not tell where the padding starts.
        row("discrete inputs", end_frame(inputs, bytes({1, 2, 1, 0x05})), "discrete inputs 1+4 = 1010");
        // Values read are shown unsigned, 0xFFFF as 65535, without the signed form that a written
        // value gets.
        row("input registers", end_frame(bytes({1, 4, 0, 14, 0, 2}), bytes({1, 4, 4, 0, 1, 0xFF, 0xFF})),
            "40015+2 = 1, 65535");
        // Two byte orders meet here. "2.4H" reads each register high byte first, while "M531"
        // comes from the last two registers low byte first. Like a write, a read shows four values
        // before the ellipsis.
        row("the common block names the module",
            end_frame(bytes({1, 4, 0, 0, 0, 5}), bytes({1, 4, 10, 0, 0, '2', '.', '4', 'H', '5', 'M', '1', '3'})),
            "40001+5 = 0, 12846, 13384, 13645, … (M531 2.4H)");
        row("coil written", end_frame(bytes({2, 5, 0, 16, 0xFF, 0}), bytes({2, 5, 0, 16, 0xFF, 0})), "coil 17 = on");
        row("register written", end_frame(bytes({1, 6, 0, 6, 0, 12}), bytes({1, 6, 0, 6, 0, 12})), "40007 = 12");
        row("coils written", end_frame(bytes({1, 15, 0, 16, 0, 10, 2, 0x0D, 0x02}), bytes({1, 15, 0, 16, 0, 10})),
            "coils 17+10 written");
        row("registers written", end_frame(bytes({1, 16, 0, 14, 0, 2, 4, 0, 1, 0, 2}), bytes({1, 16, 0, 14, 0, 2})),
            "40015+2 written");
        // The same reply goes through TCP and ASCII, and the meaning must be the same: it depends
        // on the message and not on how the link wraps it.
        const QByteArray read2 = bytes({1, 4, 0, 0, 0, 2});
        row("a reply over TCP with the header", end_frame(read2, bytes({1, 4, 4, 0, 0, 0, 1}), Result::Ok, {},
                                                          Link::mode_tcp),
            "40001+2 = 0, 1");
        row("a reply in ASCII", end_frame(read2, bytes({1, 4, 4, 0, 0, 0, 1}), Result::Ok, {}, Link::mode_ascii),
            "40001+2 = 0, 1");
        // Nobody answers a broadcast, so an empty reply with Result::Sent must not read as a
        // timeout.
        row("a broadcast", end_frame(bytes({255, 6, 0, 0, 0, 10}), {}, Result::Sent), "no reply awaited");

        // Failures.
        row("timeout", end_frame(read30, {}, Result::Timeout), "timeout");
        row("part of a reply", end_frame(read30, {}, Result::Timeout, "11 bytes of a reply, not all of it"),
            "timeout: 11 bytes of a reply, not all of it");
        // The result is Checksum in this row and the next two; the mode decides between CRC and
        // LRC. A frame without its ending has no check to compare, so it reads as a frame error
        // with its detail.
        row("CRC", end_frame(read30, bytes({1, 4, 2, 0, 0}), Result::Checksum), "CRC error");
        row("LRC", end_frame(read30, bytes({1, 4, 2, 0, 0}), Result::Checksum, "bad LRC", Link::mode_ascii),
            "LRC error");
        row("no CR LF", end_frame(read30, {}, Result::Checksum, "ASCII frame without CR LF", Link::mode_ascii),
            "frame error: ASCII frame without CR LF");
        row("wrong answer", end_frame(read30, bytes({1, 4, 2, 0, 0}), Result::WrongAnswer,
                                      "byte count 2 where 60 were asked for"),
            "wrong answer: byte count 2 where 60 were asked for");
        // The detail is passed on unchanged, in whatever language the system gave it.
        row("not connected", end_frame(read30, {}, Result::LinkError, "Non connesso al server"),
            "link error: Non connesso al server");
        // Codes are shown as two hexadecimal digits, so 10 reads 0A. Code 12 stands for those
        // without a text of their own, which still have to give a readable row.
        const QList<std::pair<int, QString>> exceptions = {
            {1, "01 illegal function"},          {2, "02 illegal data address"},
            {3, "03 illegal data value"},        {4, "04 slave device failure"},
            {5, "05 acknowledge"},               {6, "06 slave device busy"},
            {8, "08 memory parity error"},       {10, "0A gateway path unavailable"},
            {11, "0B gateway target device failed to respond"}, {12, "0C unknown exception"}};
        for (const auto &[code, text] : exceptions)
            QTest::newRow(qPrintable(QString("exception %1").arg(code)))
                << end_frame(read30, bytes({1, 0x84, code}), Result::Exception) << "exception " + text;
    }
    void decoding()
    {
        QFETCH(TrafficFrame, frame);
        QFETCH(QString, meaning);
        // Before "::" the compiler looks for namespaces and types only, so this finds the
        // namespace although the class has a member named traffic. No window is needed for these
        // rows.
        QCOMPARE(traffic::meaning(frame), meaning);
    }

    void opens_under_tools_after_the_other_items()
    {
        const QList<QAction *> items = bus.mdi()->findChild<QMenu *>("mnu_tools")->actions();
        const qsizetype at = items.indexOf(bus.mdi()->findChild<QAction *>("mnu_traffic"));
        // indexOf gives -1 for a missing item, and 0 would leave nothing before it for the check
        // of items[at - 1].
        QVERIFY(at > 0);
        QCOMPARE(items[at]->text(), QString("Traffic"));
        QCOMPARE(items[at - 1]->objectName(), QString("mnu_search"));
        traffic = bus.open<frm_traffic>("mnu_traffic");
        QVERIFY(traffic);
        QCOMPARE(traffic->objectName(), QString("frm_traffic"));
        QCOMPARE(traffic->windowTitle(), QString("Traffic"));
        // The 20000 is written with the locale's group separator, so the expected text is built
        // from QLocale to hold on a machine with other settings.
        const QStringList wrong =
            mismatches(traffic, "cmd_pausa=Pause; cmd_cancella=Clear; lbl_slave=Slave; cmb_slave=All; "
                                "chk_errori=0; cmd_salva=Save...; cmd_azzera=Reset; Frame1=Frames; "
                                "Frame2=Statistics; lbl_righe=0 shown, 0 kept of 20" + QString(QLocale().groupSeparator()) + "000");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QCOMPARE(traffic->chk_errori->text(), QString("Failures only"));
        QCOMPARE(bus.open<frm_traffic>("mnu_traffic"), traffic.data()); // once
    }

    // The terminal polls module 1; after a while it is pointed at a faulty
    // module, and the poll ends at its first failure. The rows keep the last
    // 60 frames, the statistics count them all.
    void long_poll_with_a_fault_data()
    {
        QTest::addColumn<int>("slave");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("kind"); // the statistics column that counts it
        QTest::newRow("silent module") << 2 << "timeout" << int(TrafficStats::Timeouts);
        QTest::newRow("spoiled CRC") << 3 << "CRC error" << int(TrafficStats::Checksums);
        QTest::newRow("exception") << 4 << "exception 02 illegal data address" << int(TrafficStats::Exceptions);
    }
    void long_poll_with_a_fault()
    {
        QFETCH(int, slave);
        QFETCH(QString, failure);
        QFETCH(int, kind);
        constexpr int passes = 40;
        MessageCapture boxes;
        traffic = bus.open<frm_traffic>("mnu_traffic");
        // Set before the poll starts. The poll makes 2 * 41 = 82 frames, so the 22 oldest have to
        // go.
        traffic->rows().set_capacity(60);
        terminal = bus.open<frm_dialoga>("mnu_dialoga");
        set_texts(terminal, "txt_comando_0=1; txt_comando_1=4; txt_comando_3=0; txt_comando_5=5");
        // The slave's number is changed while request 40 is under way, and the poll takes it up
        // for the next pass. That gives 40 good exchanges with module 1 and then one with the
        // faulty module.
        on_request(terminal, [this, slave](int n) {
            if (n == passes)
                terminal->txt_comando[0]->setText(QString::number(slave));
        });
        terminal->cmd_start->click(); // returns when the poll has ended
        QCOMPARE(link().stop_flag, 1);
        traffic->refresh();

        TrafficModel &rows = traffic->rows();
        QCOMPARE(rows.kept(), 60); // of 2 * (passes + 1) frames
        const QStringList shown = listed(traffic);
        QCOMPARE(shown.size(), 60);
        // The last four rows are the last good exchange, 56 and 57, and then the failing one, 58
        // and 59.
        QCOMPARE(shown.last(), QString("RX %1 4 %2").arg(slave).arg(failure));
        QCOMPARE(shown[58], QString("TX %1 4 read input 40001+5").arg(slave));
        QVERIFY2(shown[57].startsWith("RX 1 4 40001+5 = 0, ") && shown[57].contains("(M531 "), qPrintable(shown[57]));
        QCOMPARE(shown[56], QString("TX 1 4 read input 40001+5"));
        // The failure stands out; so does its request, less.
        const QModelIndex end = rows.index(59, TrafficModel::Meaning);
        QVERIFY(rows.data(end, Qt::BackgroundRole).isValid());
        QVERIFY(rows.data(rows.index(58, 0), Qt::ForegroundRole).isValid());
        QVERIFY(!rows.data(rows.index(57, 0), Qt::ForegroundRole).isValid());
        QVERIFY(!rows.cell(57, TrafficModel::RoundTrip).isEmpty());
        // 0A is the byte count of the reply: five registers of two bytes make 10.
        QCOMPARE(rows.cell(57, TrafficModel::Bytes).left(9), QString("01 04 0A "));

        const TrafficStats &stats = traffic->stats();
        // Counts for -1 are the totals over all slaves, here 40 good exchanges and one failed.
        // They include the frames that the cap has already dropped from the rows.
        QCOMPARE(stats.counts(-1).exchanges, passes + 1);
        QCOMPARE(stats.counts(-1).failures, 1);
        const TrafficStats::Counts &good = stats.counts(1);
        QCOMPARE(good.exchanges, passes);
        QCOMPARE(good.failures, 0);
        // Each good exchange has a round trip, so the number timed equals the number of exchanges.
        QCOMPARE(good.timed, passes);
        QVERIFY(good.rtt_min_us > 0 && good.rtt_min_us <= good.rtt_max_us);
        QVERIFY2(good.module.startsWith("M531 "), qPrintable(good.module)); // named by its read of 40001+5
        QCOMPARE(stats.rowCount(), 3); // All, 1, the faulty one
        QCOMPARE(stats.cell(2, TrafficStats::Slave), QString::number(slave));
        QCOMPARE(stats.cell(2, TrafficStats::Exchanges), QString("1"));
        QCOMPARE(stats.cell(2, TrafficStats::Failures), QString("1"));
        // The failure must appear in the column of its kind for the faulty slave and in the
        // totals, but not for module 1.
        QCOMPARE(stats.cell(2, kind), QString("1"));
        QCOMPARE(stats.cell(0, kind), QString("1"));
        QCOMPARE(stats.cell(1, kind), QString("0"));

        // Failures only: the request and its failure.
        traffic->chk_errori->setChecked(true);
        // The request has no fault of its own; it stays in the list because its exchange failed,
        // so the failure can be read together with what was asked.
        QCOMPARE(listed(traffic), (QStringList{QString("TX %1 4 read input 40001+5").arg(slave),
                                               QString("RX %1 4 %2").arg(slave).arg(failure)}));
        traffic->chk_errori->setChecked(false);
        // One slave: the kept rows of module 1, none failed.
        traffic->cmb_slave->setCurrentText("1");
        // The entries are All, module 1 and the faulty module. Of the 60 kept rows, two belong to
        // the faulty one, which leaves 58.
        QCOMPARE(traffic->cmb_slave->count(), 3);
        QCOMPARE(rows.rowCount(), 58);
        for (int r = 0; r < rows.rowCount(); ++r)
            QVERIFY(!rows.data(rows.index(r, 0), Qt::ForegroundRole).isValid());
    }

    // A fake module answers at once: the rows of the window on its link.
    void wrong_answers_pause_clear_and_reset()
    {
        MessageCapture boxes;
        FakeSlave module;
        module.registers = register_map("40001=0; 40002=1");
        // The window listens to the fake module's link instead of the shared one, so nothing from
        // the simulator gets into its rows.
        frm_traffic w(nullptr, module.link);
        windows_form(module.link).exchange(Request::read_input(1, 0, 2));
        // Spoils the next answer and no later one: it brings two data bytes where two registers
        // need four.
        module.next_reply = bytes({1, 4, 2, 0, 0});
        windows_form(module.link).exchange(Request::read_input(1, 0, 2));
        w.refresh();
        QCOMPARE(listed(&w), (QStringList{"TX 1 4 read input 40001+2", "RX 1 4 40001+2 = 0, 1",
                                          "TX 1 4 read input 40001+2",
                                          "RX 1 4 wrong answer: byte count 2 where 4 were asked for"}));
        // The fake's link runs Modbus TCP, so the row starts with the six header bytes. 00 06 is
        // the length of what follows, from the address 01 to the count 02, and there is no CRC.
        QCOMPARE(w.rows().cell(0, TrafficModel::Bytes), QString("00 00 00 00 00 06 01 04 00 00 00 02"));
        QCOMPARE(w.stats().counts(1).wrong_answers, 1);

        // Paused: no rows, but the statistics go on.
        w.cmd_pausa->click();
        QCOMPARE(w.cmd_pausa->text(), QString("Resume"));
        windows_form(module.link).exchange(Request::write_register(1, reg_address(40007), 12));
        w.refresh();
        QCOMPARE(w.rows().rowCount(), 4);
        // One exchange during the pause is two frames, its request and its reply.
        QCOMPARE(w.rows().not_kept(), 2);
        QVERIFY2(w.lbl_righe->text().endsWith("paused: 2 not kept"), qPrintable(w.lbl_righe->text()));
        QCOMPARE(w.stats().counts(1).exchanges, 3);
        w.cmd_pausa->click();
        QCOMPARE(w.cmd_pausa->text(), QString("Pause"));
        windows_form(module.link).exchange(Request::write_register(1, reg_address(40007), 12));
        w.refresh();
        // The first four rows are still there and the new exchange comes straight after them; the
        // frames of the pause are not added later.
        QCOMPARE(listed(&w).mid(4), (QStringList{"TX 1 6 write 40007 = 12 (address)", "RX 1 6 40007 = 12"}));

        w.cmd_cancella->click();
        QCOMPARE(w.rows().rowCount(), 0);
        QCOMPARE(w.stats().counts(1).exchanges, 4); // Clear leaves the statistics
        w.cmd_azzera->click();
        QCOMPARE(w.stats().counts(-1).exchanges, 0);
        // Reset drops the row of each slave and leaves the totals. With nothing timed, the
        // shortest round trip is an empty cell and not 0.
        QCOMPARE(w.stats().rowCount(), 1);
        QCOMPARE(w.stats().cell(0, TrafficStats::RttMin), QString());
    }

    // A day of polling in fast motion: the rows stay at the cap, without a
    // refresh in between too, and the newest are the ones kept.
    void the_cap_holds()
    {
        frm_traffic w;
        w.rows().set_capacity(100);
        const QByteArray read = bytes({1, 4, 0, 0, 0, 2});
        for (int i = 0; i < 5000; ++i) {
            TrafficFrame out = request_frame(read);
            out.time_us = i;
            // Frames go straight into the window, without a link, so 10000 of them take little
            // time.
            w.frame(out);
            // The second register carries the pass number in two bytes, so a row tells which
            // exchange it came from: 4950 is sent as 19 and 86, and 19 * 256 + 86 = 4950.
            TrafficFrame back = end_frame(read, bytes({1, 4, 4, 0, 0, i >> 8, i & 0xFF}));
            back.time_us = i;
            w.frame(back);
            QVERIFY(w.rows().kept() <= 100);
        }
        w.refresh();
        QCOMPARE(w.rows().kept(), 100);
        QCOMPARE(w.rows().rowCount(), 100);
        QCOMPARE(w.rows().cell(0, TrafficModel::Meaning), QString("read input 40001+2"));
        // A hundred rows are 50 exchanges, so the oldest one kept is 5000 - 50 = 4950. Its request
        // is row 0 and its reply row 1.
        QCOMPARE(w.rows().cell(1, TrafficModel::Meaning), QString("40001+2 = 0, 4950"));
        QCOMPARE(w.rows().cell(99, TrafficModel::Meaning), QString("40001+2 = 0, 4999"));
        // The statistics count each exchange as it passes, whatever the cap does to the rows.
        QCOMPARE(w.stats().counts(1).exchanges, 5000);
        // A smaller cap drops the oldest at once.
        w.rows().set_capacity(10);
        QCOMPARE(w.rows().rowCount(), 10);
        QCOMPARE(w.rows().cell(9, TrafficModel::Meaning), QString("40001+2 = 0, 4999"));
    }

    void save_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("csv_filter");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QStringList>("lines");
        const QString head = "Time,Dir,Slave,Function,Meaning,RTT ms,Bytes";
        // The lines stand without their time, and RTT marks the place of the round trip; save()
        // brings the file into the same form. A request has no round trip, hence the two commas in
        // a row. The reply's meaning holds a comma itself and so has to be quoted.
        const QStringList csv = {head, "TX,1,4,read input 40001+2,,01 04 00 00 00 02 71 CB",
                                 "RX,1,4,\"40001+2 = 0, 1\",RTT,01 04 04 00 00 00 01 3A 44"};
        // The padding between the columns is reduced to single spaces before the comparison, so an
        // empty round trip leaves no trace here.
        const QStringList text = {"Time Dir Slave Function Meaning RTT ms Bytes",
                                  "TX 1 4 read input 40001+2 01 04 00 00 00 02 71 CB",
                                  "RX 1 4 40001+2 = 0, 1 RTT 01 04 04 00 00 00 01 3A 44"};
        // A known ending decides the format against the filter. Without an ending the filter
        // decides and its ending is added. An unknown ending such as .log stays as it is, and the
        // filter decides the format.
        QTest::newRow("csv by its ending") << "t.csv" << false << "t.csv" << csv;
        QTest::newRow("text by its ending") << "t.txt" << true << "t.txt" << text;
        QTest::newRow("csv by the filter") << "t" << true << "t.csv" << csv;
        QTest::newRow("text by the filter") << "t" << false << "t.txt" << text;
        QTest::newRow("another ending, csv filter") << "t.log" << true << "t.log" << csv;
    }
    void save()
    {
        QFETCH(QString, file);
        QFETCH(bool, csv_filter);
        QFETCH(QString, written);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        frm_traffic w;
        const QByteArray read = bytes({1, 4, 0, 0, 0, 2});
        w.frame(request_frame(read));
        TrafficFrame back = end_frame(read, bytes({1, 4, 4, 0, 0, 0, 1}));
        back.round_trip_us = 12345;
        w.frame(back);
        // Stands in for the file dialog: it returns the path as the user typed it and reports the
        // chosen filter through the pointer.
        w.choose_file = [&](bool *csv) {
            *csv = csv_filter;
            return dir.filePath(file);
        };
        MessageCapture boxes;
        w.cmd_salva->click();
        QCOMPARE(boxes.texts(), QStringList());
        // Opens the name the file should have got, so a missing or doubled ending already fails
        // here.
        QFile f(dir.filePath(written));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList got;
        const bool is_csv = lines.first().contains(u',');
        // CSV lines must end in CR LF and text lines in LF. If the CSV had bare LF, the split
        // would leave it in one piece and the comparison would fail.
        for (QString line : QString::fromUtf8(f.readAll()).split(is_csv ? "\r\n" : "\n", Qt::SkipEmptyParts)) {
            // The time of day varies; the round trip is 12.345 ms.
            if (line.startsWith("Time")) {
                got << (is_csv ? line : line.simplified());
                continue;
            }
            // Cuts the time off at the first separator, which works because the time itself holds
            // neither a comma nor a space. 12345 µs is written as 12.345 ms and replaced by the
            // marker.
            line = line.mid(line.indexOf(is_csv ? u',' : u' ') + 1).replace("12.345", "RTT");
            got << (is_csv ? line : line.simplified());
        }
        QCOMPARE(got, lines);
        QVERIFY2(w.lbl_righe->text().endsWith("saved to " + written), qPrintable(w.lbl_righe->text()));
    }

    void save_refused()
    {
        frm_traffic w;
        w.choose_file = [](bool *) { return QString("/nonexistent-folder/t.txt"); };
        MessageCapture boxes;
        w.cmd_salva->click();
        QCOMPARE(boxes.messages.size(), 1);
        QVERIFY2(boxes.messages[0].text.startsWith("The traffic could not be saved to /nonexistent-folder/t.txt: "),
                 qPrintable(boxes.messages[0].text));
        QCOMPARE(boxes.messages[0].icon, MsgIcon::Critical);
        // An empty path means that the user cancelled. That is no failure, so the number of boxes
        // stays at 1.
        w.choose_file = [](bool *) { return QString(); }; // cancelled
        w.cmd_salva->click();
        QCOMPARE(boxes.messages.size(), 1);
        // A device node is no file to save into; it stays a device node.
        QTemporaryDir dir;
        // On Linux, major 1 and minor 3 are the null device. Writing to it would seem to succeed
        // and the traffic would be lost, so the save has to be refused with a message.
        QVERIFY(make_device(dir.filePath("nul.txt"), 1, 3));
        w.choose_file = [&](bool *) { return dir.filePath("nul.txt"); };
        w.cmd_salva->click();
        // value(1) gives an empty string when there is no second box, so the comparison fails
        // cleanly instead of reading past the end of the list.
        QCOMPARE(boxes.texts().value(1), "The traffic could not be saved to " + dir.filePath("nul.txt") + ": not a regular file");
        QVERIFY(is_char_device(dir.filePath("nul.txt")));
    }
};

// The macro supplies main() with an application object, which the windows need. The .moc file is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TstFrmTraffic)
#include "tst_frm_traffic.moc"
