// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-sim across real wires: an independent master (pymodbus) and a raw
// master over the simulator's own pty (RTU and ASCII), Modbus TCP with and
// without the header, line speeds, power cycles and address changes,
// calibration, open and wired inputs, the 587 at an offset, faults, signals.

#include "framing/codec.h"
#include "sim/collision.h"
#include "sim/frames.h"
#include "sim/models.h"
#include "sim_peers.h"
#include "support/pty_pair.h"
#include "relvo_version.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace relvo::test;
using relvo::sim::ascii_encode;
using relvo::sim::find_model;
using relvo::sim::rtu_encode;

namespace {

// A reply without a "registers" array, such as an error or an exception, gives an empty list. A
// comparison with expected values then fails without a separate check for an answer.
QList<int> registers(const QJsonObject &reply)
{
    QList<int> out;
    for (const QJsonValue &v : reply.value(QStringLiteral("registers")).toArray())
        out << v.toInt();
    return out;
}

// The whole reply as one line of JSON, for failure messages, so that an unexpected error or
// exception code shows in the test log.
QString why(const QJsonObject &reply)
{
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

// Silence is reported under "error", while a Modbus exception comes under "exception". A module
// that answers with an exception therefore does not count as silent here.
bool no_answer(const QJsonObject &reply)
{
    return reply.contains(QStringLiteral("error"));
}

// 40001..40008 as the model's defaults put them on the wire.
QList<int> common_block(const QString &model, int address, int comm)
{
    // The model must be one that find_model knows, because the result is dereferenced at once. Its
    // version and tag must each have at least four characters.
    const auto m = *find_model(model);
    const QByteArray v(m.version);
    const QByteArray n(m.tag);
    // The two texts are packed in opposite byte orders. The version has its first character in the
    // high byte, so "1.6H" gives 0x312E, 0x3648; the tag has its first character in the low byte,
    // so "ABCD" would give 0x4241, 0x4443. The comm values used in these tests are 0x7B for 9600
    // RTU, 0x7C for 19200 RTU, 0x3B for 9600 ASCII and 0x3C for 19200 ASCII.
    return {0, (v[0] << 8) | v[1], (v[2] << 8) | v[3], (n[1] << 8) | n[0], (n[3] << 8) | n[2], comm, address, 0};
}

// The RTU reply of a function-4 read of these registers.
QByteArray read_reply(int address, const QList<int> &registers)
{
    // The third byte counts data bytes, not registers: 8 registers give 16, and the finished frame
    // is 3 + 16 + 2 = 21 bytes with its CRC.
    QByteArray adu = bytes({address, 4, static_cast<int>(2 * registers.size())});
    for (int r : registers)
        adu += bytes({r >> 8, r & 0xFF});
    return rtu_encode(adu);
}

} // namespace

// Each test starts a master, PyMaster for decoded JSON replies or RawMaster for exact bytes and
// their timing, and compares what it hears with frames and register blocks built by the helpers
// above. Tests that need other modules, faults or a power cycle start a SimRun of their own. The
// rest share bus_ and do leave names and calibrations behind in it, so their order matters: Qt
// Test runs the slots in the order they are declared.
class TstSimWire : public QObject {
    Q_OBJECT

    SimRun bus_; // shared by the tests that do not change it

private slots:
    // Runs once before all tests. If a check fails here, Qt Test skips the test functions, since
    // none of those on bus_ could work without the simulator.
    void initTestCase()
    {
        // Modules without a suffix listen at 9600 RTU; the 551 is the ASCII one and the 539 the
        // one at 19200, which gives the speed and protocol tests something that must stay silent.
        // Port 0 lets the system pick a free control port, so parallel runs do not clash.
        QVERIFY2(bus_.start({"--static", "--log", "--module", "531@31", "--module", "521@21", "--module", "583@83",
                             "--module", "557@57", "--module", "551@51:ascii", "--module", "539@39:19200",
                             "--module", "539p@40", "--module", "537@37", "--open", "37:1", "--control",
                             "127.0.0.1:0"}),
                 qPrintable(bus_.output()));
        QVERIFY(bus_.output().contains(QStringLiteral("relvo-sim: pty ")));
        QVERIFY(QFileInfo(bus_.link()).isSymLink());
    }

    // Must stay ahead of the tests that write registers: writes_and_exceptions_over_rtu renames
    // the 557, after which its block no longer equals the model's defaults.
    void common_block_over_rtu()
    {
        PyMaster py;
        QVERIFY(py.start({"rtu", bus_.link(), "9600"}));
        const QList<QPair<QString, int>> modules{{"531", 31}, {"521", 21}, {"583", 83}, {"557", 57}};
        for (const auto &[model, address] : modules) {
            // Wire addresses count from 0, so address 0 with count 8 is 40001 to 40008.
            const QJsonObject r = py.read(address, 0, 8);
            QVERIFY2(registers(r) == common_block(model, address, 0x7B), qPrintable(model + ": " + why(r)));
        }
        // The log comes from another process and may arrive after the reply, hence the retrying
        // check. The bytes are the request to module 31 (1F): function 4, start 0, count 8.
        QTRY_VERIFY(bus_.output().contains(QStringLiteral("serial 9600 rtu: 1F 04 00 00 00 08")));
    }

    // Goes through the write functions and then the refusals. Each write is checked by reading a
    // register back, because the echo alone would not show that the value reached the module's
    // map.
    void writes_and_exceptions_over_rtu()
    {
        PyMaster py;
        QVERIFY(py.start({"rtu", bus_.link(), "9600"}));
        // Coil 17 (output 0 of the 583) shows in bit 8 of 40010.
        QJsonObject r = py.call({{"op", "write_coil"}, {"slave", 83}, {"address", 16}, {"value", 1}});
        QVERIFY2(r.value("ok").toBool(), qPrintable(why(r)));
        QCOMPARE(registers(py.read(83, 9, 1)), QList<int>{0x0100});
        // Coil 9 of the 531 (watchdog enable) is bit 0 of 40010, next to the power-up event.
        py.call({{"op", "write_coils"}, {"slave", 31}, {"address", 8}, {"values", QJsonArray{1, 0}}});
        // 0x0005 is bit 0, just set through coil 9, plus bit 2, the power-up event. The second
        // value, 0 for coil 10, leaves bit 1 clear.
        QCOMPARE(registers(py.read(31, 9, 1)), QList<int>{0x0005});
        // A name written with function 16 reads back.
        r = py.call({{"op", "write_registers"}, {"slave", 57}, {"address", 3}, {"values", QJsonArray{0x4241, 0x4443}}});
        QVERIFY2(r.value("ok").toBool(), qPrintable(why(r)));
        // Registers 3 and 4 hold the name, low byte first, so these values spell "ABCD".
        QCOMPARE(registers(py.read(57, 3, 2, true)), (QList<int>{0x4241, 0x4443}));
        // Functions 1 and 2: coil 17 among the outputs; the inputs as 40009 shows them.
        QCOMPARE(py.call({{"op", "read_coils"}, {"slave", 83}, {"address", 16}, {"count", 9}}).value("bits").toArray(),
                 (QJsonArray{1, 0, 0, 0, 0, 0, 0, 0, 0}));
        // The inputs sit in the high byte of 40009. A register of 0x0500 would give 5 after the
        // shift, and so the bits 1, 0, 1, 0 for inputs 0 to 3.
        const int inputs = registers(py.read(83, 8, 1)).value(0) >> 8;
        QCOMPARE(py.call({{"op", "read_discrete"}, {"slave", 83}, {"address", 0}, {"count", 4}}).value("bits").toArray(),
                 (QJsonArray{inputs & 1, (inputs >> 1) & 1, (inputs >> 2) & 1, (inputs >> 3) & 1}));
        // The 531 refuses function 2 with exception 2 (illegal data address), not with exception
        // 1, which is kept for functions it does not know.
        QCOMPARE(py.call({{"op", "read_discrete"}, {"slave", 31}, {"address", 0}, {"count", 1}}).value("exception").toInt(),
                 2);
        // Unknown function, address outside the map, read-only register.
        QCOMPARE(py.call({{"op", "report_slave_id"}, {"slave", 21}}).value("exception").toInt(), 1);
        QCOMPARE(py.read(21, 15, 10).value("exception").toInt(), 2);
        QCOMPARE(py.call({{"op", "write_register"}, {"slave", 83}, {"address", 1}, {"value", 1}}).value("exception").toInt(),
                 2);
    }

    // A client that speaks as soon as it has opened the port is answered,
    // however late the simulator hears of the open; a reply that comes
    // after its client closed the port is not left for the next one.
    void a_client_speaking_at_once_is_answered()
    {
        const QByteArray request = rtu_encode(bytes({31, 4, 0, 0, 0, 7}));
        // Whether the request overtakes the news of the open depends on scheduling, so one round
        // could pass by luck; twenty make a race likely to show.
        for (int round = 0; round < 20; ++round) {
            QSerialPort port(bus_.link());
            port.setBaudRate(9600);
            QVERIFY(port.open(QIODevice::ReadWrite));
            port.write(request);
            QByteArray reply;
            // The reply may arrive in pieces, so it is gathered up to its full length: 7 registers
            // make 3 + 14 + 2 = 19 bytes. Five seconds without data end the loop, and the size
            // check below then fails.
            while (reply.size() < 19 && port.waitForReadyRead(5000))
                reply += port.readAll();
            QVERIFY2(reply.size() == 19 && relvo::sim::rtu_check(reply), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(reply.toHex(' '))));
            port.close();
            // A master keeps the line silent for 3.5 characters (4 ms at 9600)
            // after a reply before its next request.
            QTest::qWait(10);
        }
    }

    // Silence is the expected result for a wrong speed or protocol. The same modules are seen
    // answering their proper masters, so silence here cannot come from a dead module.
    void only_the_own_baud_rate_and_protocol_answer()
    {
        {
            // The inner scope ends this master, and with it its hold on the line at 9600, before
            // the next one opens the same link at 19200.
            PyMaster py;
            QVERIFY(py.start({"rtu", bus_.link(), "9600"}));
            QVERIFY2(no_answer(py.read(39, 0, 7)), "539 at 19200 answered at 9600");
            QVERIFY2(no_answer(py.read(51, 0, 7)), "the ASCII 551 answered RTU");
        }
        PyMaster fast;
        QVERIFY(fast.start({"rtu", bus_.link(), "19200"}));
        QCOMPARE(registers(fast.read(39, 0, 8)), common_block("539", 39, 0x7C));
        QVERIFY2(no_answer(fast.read(31, 0, 7)), "531 at 9600 answered at 19200");
        // The simulator also logs why nobody answered: it names the module that has the address
        // and the settings it listens at.
        QTRY_VERIFY(bus_.output().contains(QStringLiteral("no module at 31; 531@31 listens at 9600 rtu")));
    }

    // The default block is read before the rename, as in the RTU tests, and
    // ascii_function16_with_doubled_byte_count renames the 551 again later. The new name here is
    // "0123", low byte first in each register.
    void ascii_over_pty()
    {
        PyMaster py;
        QVERIFY(py.start({"ascii", bus_.link(), "9600"}));
        QCOMPARE(registers(py.read(51, 0, 8)), common_block("551", 51, 0x3B));
        QJsonObject r = py.call({{"op", "write_registers"}, {"slave", 51}, {"address", 3}, {"values", QJsonArray{0x3130, 0x3332}}});
        QVERIFY2(r.value("ok").toBool(), qPrintable(why(r)));
        QCOMPARE(registers(py.read(51, 3, 2, true)), (QList<int>{0x3130, 0x3332}));
        QVERIFY2(no_answer(py.read(31, 0, 7)), "the RTU 531 answered ASCII");
    }

    void ascii_function16_with_doubled_byte_count()
    {
        RawMaster raw;
        QVERIFY(raw.open(bus_.link(), 9600));
        // relvo's ASCII master sends the byte count of function 16 doubled (8 for 4 bytes).
        const QByteArray request = ascii_encode(bytes({51, 16, 0, 3, 0, 2, 8, 'X', 'W', 'Z', 'Y'}));
        // A normal reply to function 16 repeats only the address, function, start and register
        // count, so the odd byte count does not come back in it.
        QCOMPARE(RawMaster::joined(raw.exchange(request, 300)), ascii_encode(bytes({51, 16, 0, 3, 0, 2})));
        // Reading back shows that exactly the four data bytes were stored, in order, and that the
        // 8 was not taken as a length. As a name they read "WXYZ", low byte first.
        QCOMPARE(RawMaster::joined(raw.exchange(ascii_encode(bytes({51, 3, 0, 3, 0, 2})), 300)),
                 ascii_encode(bytes({51, 3, 4, 'X', 'W', 'Z', 'Y'})));
    }

    // A write of 10 to register 0 at address 255 makes the modules that hear it copy their eight
    // readings at wire address 14 to the eight registers at 22. The test compares the two halves
    // before and after.
    void broadcast_synchronises_at_the_line_speed()
    {
        RawMaster raw;
        QVERIFY(raw.open(bus_.link(), 9600));
        const QByteArray read_531 = rtu_encode(bytes({31, 4, 0, 14, 0, 16}));
        QByteArray before = RawMaster::joined(raw.exchange(read_531, 300));
        // Sixteen registers give 32 data bytes after the 3-byte head: bytes 3 to 18 are the first
        // eight registers, bytes 19 to 34 the second eight. The CRC makes up the rest of the 5.
        QCOMPARE(before.size(), 5 + 32);
        // The halves must differ beforehand, or their equality after the broadcast would prove
        // nothing.
        QVERIFY(before.mid(3, 16) != before.mid(19, 16));
        // A broadcast gets no reply, since every module on the line would otherwise speak at once.
        QVERIFY(raw.exchange(rtu_encode(bytes({255, 6, 0, 0, 0, 10})), 300).isEmpty());
        const QByteArray after = RawMaster::joined(raw.exchange(read_531, 300));
        QCOMPARE(after.mid(19, 16), after.mid(3, 16));
        // The 539 listens at 19200: it did not hear the broadcast.
        raw.set_baud(19200);
        const QByteArray fast = RawMaster::joined(raw.exchange(rtu_encode(bytes({39, 4, 0, 22, 0, 8})), 300));
        // Sixteen zero bytes mean the second eight registers were never filled. A missing reply
        // would give an empty array and fail, so silence cannot pass for the expected result.
        QCOMPARE(fast.mid(3, 16), QByteArray(16, '\0'));
    }

    void garbage_gets_no_reply()
    {
        RawMaster raw;
        QVERIFY(raw.open(bus_.link(), 9600));
        QByteArray bad_crc = rtu_encode(bytes({31, 4, 0, 0, 0, 7}));
        // The request has 8 bytes, so index 7 is the last CRC byte. XOR with a nonzero value
        // always changes it.
        bad_crc[7] = static_cast<char>(bad_crc[7] ^ 0x55);
        QVERIFY(raw.exchange(bad_crc, 200).isEmpty());
        QVERIFY(raw.exchange(bytes({31, 4, 0}), 200).isEmpty());
        // 0x1F is 31, the address of a module on this line, so the run begins like a request to
        // it. At 400 bytes it is longer than the 256 a Modbus RTU frame may have.
        QVERIFY(raw.exchange(QByteArray(400, '\x1F'), 200).isEmpty());
        QVERIFY(raw.exchange(":1F0400000007X\r\n", 200).isEmpty());
        // The line still works.
        QCOMPARE(RawMaster::joined(raw.exchange(rtu_encode(bytes({31, 4, 0, 6, 0, 1})), 300)),
                 rtu_encode(bytes({31, 4, 2, 0, 31})));
    }

    void power_cycle_applies_line_settings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("SIGUSR1") << "signal";
        QTest::newRow("control socket") << "control";
        QTest::newRow("--power-cycle") << "command line";
    }
    // Changes the settings of the 589 at the old speed, triggers a power cycle in the way the row
    // names, and looks for the module at its new address and speed. It needs its own simulator
    // because the module does not return to its old settings.
    void power_cycle_applies_line_settings()
    {
        QFETCH(QString, how);
        SimRun sim;
        QVERIFY2(sim.start({"--static", "--module", "589@5", "--module", "531@6", "--control", "127.0.0.1:0"}),
                 qPrintable(sim.output()));
        {
            PyMaster py;
            QVERIFY(py.start({"rtu", sim.link(), "9600"}));
            const auto write = [&py](int address, int value) {
                return py.call({{"op", "write_register"}, {"slave", 5}, {"address", address}, {"value", value}});
            };
            // The live outputs are set to 0x0100 and the power-up event is cleared, both different
            // from what a power cycle should leave. The values read at the end can then come only
            // from the cycle.
            QVERIFY(write(11, 0x5A00).value("ok").toBool());                                       // power-up pattern
            py.call({{"op", "write_coil"}, {"slave", 5}, {"address", 16}, {"value", 1}});           // output 0 on
            py.call({{"op", "write_coil"}, {"slave", 5}, {"address", 34}, {"value", 0}});           // power-up event off
            QCOMPARE(registers(py.read(5, 9, 2)), (QList<int>{0x0100, 0}));
            // The new address and speed show at once and take effect at the next power cycle.
            QJsonObject r = write(6, 9);
            QVERIFY2(r.value("ok").toBool(), qPrintable(why(r)));
            // This write still goes to slave 5 although 40007 already reads 9, which shows that
            // the address in use has not changed yet. 0x7C is 19200 RTU.
            r = write(5, 0x7C);
            QVERIFY2(r.value("ok").toBool(), qPrintable(why(r)));
            QCOMPARE(registers(py.read(5, 5, 2)), (QList<int>{0x7C, 9}));
            if (how == "signal") // the triggers differ only in how they come: one row checks silence
                QVERIFY(no_answer(py.read(9, 0, 1)));
        }
        if (how == "signal") {
            ::kill(static_cast<pid_t>(sim.process().processId()), SIGUSR1);
            // The signal is handled some time after kill returns. Waiting for the log line keeps
            // the new master from asking before the cycle is done. A signal cycles all modules, so
            // the 531 is listed too, and the 589 already with its new address.
            QTRY_VERIFY(sim.output().contains(QStringLiteral("relvo-sim: power cycle: 589@9 531@6")));
        } else if (how == "control") {
            QCOMPARE(sim.control(QStringLiteral("power-cycle 5")), QStringLiteral("ok 1 module power-cycled"));
            // The same command now fails, because the module it named has moved to address 9.
            QCOMPARE(sim.control(QStringLiteral("power-cycle 5")), QStringLiteral("error: no module answers at 5"));
        } else {
            // Started with --power-cycle, the program acts as a client: it sends the command to
            // the running simulator's control port, prints the answer and exits.
            QProcess p;
            p.start(QStringLiteral(RELVO_SIM_PATH),
                    {"--control", QStringLiteral("127.0.0.1:%1").arg(sim.port(QStringLiteral("control"))),
                     "--power-cycle=5"});
            QVERIFY(p.waitForFinished(5000));
            QCOMPARE(p.exitCode(), 0);
            QCOMPARE(p.readAllStandardOutput().trimmed(), QByteArray("ok 1 module power-cycled"));
        }
        PyMaster fast;
        QVERIFY(fast.start({"rtu", sim.link(), "19200"}));
        // At its new address and speed: outputs from the power-up pattern, power-up event set.
        QCOMPARE(registers(fast.read(9, 9, 2)), (QList<int>{0x5A00, 0x0400}));
        if (how == "signal")
            QVERIFY(no_answer(fast.read(5, 0, 1)));
    }

    // Calibration commands are numbers written to register 0. On these two modules Zero of a
    // channel is 21 plus the channel: 24 for channel 3, 23 for channel 2. The changes stay in
    // bus_, so a later test must not expect the default readings there.
    void calibration_over_the_wire()
    {
        PyMaster py;
        QVERIFY(py.start({"rtu", bus_.link(), "9600"}));
        // 539p: Zero on channel 3 moves channel 3 alone, to 0.
        const QList<int> before = registers(py.read(40, 14, 8));
        QCOMPARE(before.size(), 8);
        // Channel 3 must not read 0 already, or Zero would have no visible effect. The other seven
        // must hold still between the two reads for the whole lists to compare equal.
        QVERIFY(before[3] != 0);
        QJsonObject r = py.call({{"op", "write_register"}, {"slave", 40}, {"address", 0}, {"value", 24}});
        QVERIFY2(r.value("ok").toBool(), qPrintable(why(r)));
        QList<int> expected = before;
        expected[3] = 0;
        QCOMPARE(registers(py.read(40, 14, 8)), expected);
        // 557: the calibration value first, then Zero of channel 2.
        py.call({{"op", "write_register"}, {"slave", 57}, {"address", 10}, {"value", 4000}});
        py.call({{"op", "write_register"}, {"slave", 57}, {"address", 0}, {"value", 23}});
        QCOMPARE(registers(py.read(57, 14, 4)), (QList<int>{0, 0, 4000, 0}));
        QTRY_VERIFY(bus_.output().contains(QStringLiteral("(zero of channel 2 at 4000)")));
        // A channel the model lacks.
        r = py.call({{"op", "write_register"}, {"slave", 57}, {"address", 0}, {"value", 35}});
        // A command for a missing channel is refused with exception 3 (illegal data value): the
        // register exists, only the value is wrong.
        QCOMPARE(r.value("exception").toInt(), 3);
    }

    void open_inputs_switched_at_run_time()
    {
        PyMaster py;
        QVERIFY(py.start({"rtu", bus_.link(), "9600"}));
        // 537: channel 1 open from the start (--open), channel 3 switched.
        QCOMPARE(registers(py.read(37, 9, 1)), QList<int>{0x0204});
        // Readings start at wire address 14, so channel 1 is at 15 and channel 3 at 17. An open
        // input reads full scale, 32767.
        QCOMPARE(registers(py.read(37, 15, 1)), QList<int>{32767});
        // Kept so that closing the input can be shown to bring back the earlier reading and not
        // merely some value below full scale.
        const int closed = registers(py.read(37, 17, 1)).value(0);
        QCOMPARE(bus_.control(QStringLiteral("open 37:3=1")), QStringLiteral("ok input 3 of 37 open"));
        QCOMPARE(registers(py.read(37, 9, 1)), QList<int>{0x0A04});
        QCOMPARE(registers(py.read(37, 17, 1)), QList<int>{32767});
        QCOMPARE(bus_.control(QStringLiteral("open 37:3=0")), QStringLiteral("ok input 3 of 37 closed"));
        QCOMPARE(registers(py.read(37, 9, 1)), QList<int>{0x0204});
        QCOMPARE(registers(py.read(37, 17, 1)), QList<int>{closed});
        QVERIFY(bus_.control(QStringLiteral("open 37:8=1")).startsWith(QLatin1String("error")));
        QVERIFY(bus_.control(QStringLiteral("open 83:0=1")).startsWith(QLatin1String("error")));
    }

    // With offset=4 the module's block starts at R = 4, so what is normally at wire address n is
    // at n + 4. The exceptions to the shift are 40001, the counter reset and the coils, each
    // checked below.
    void counter_at_offset_4()
    {
        SimRun sim;
        // --set takes the unshifted register numbers: 40015 is wire address 14 and appears at 18,
        // and 40012 is 11 and appears at 15.
        QVERIFY2(sim.start({"--static", "--tcp", "127.0.0.1:0", "--module", "587@87:offset=4", "--set", "87:40015=77",
                            "--set", "87:40012=0x0100"},
                           false),
                 qPrintable(sim.output()));
        PyMaster py;
        QVERIFY(py.start({"tcp", QString::number(sim.port(QStringLiteral("tcp")))}));
        const auto write = [&py](int address, int value) {
            return py.call({{"op", "write_register"}, {"slave", 87}, {"address", address}, {"value", value}});
        };
        // Writes the zeros in one function 16 request. The register count is part of what the
        // module goes by, as the two calls below show, so separate single writes would not be the
        // same test.
        const auto clear = [&py](int address, int count) {
            const QJsonArray zeros = QJsonArray::fromVariantList(QVariantList(count, 0));
            return py.call({{"op", "write_registers"}, {"slave", 87}, {"address", address}, {"values", zeros}});
        };
        // The page's Read with counting on: 22 registers from R.
        const QList<int> block = registers(py.read(87, 4, 22));
        QCOMPARE(block.size(), 22);
        QCOMPARE(block[0], 0);                            // R reads 0
        QCOMPARE(block.mid(1, 2), (QList<int>{0x312E, 0x3648})); // version "1.6H" at R+1
        QCOMPARE(block[6], 87);                           // address at R+6
        QCOMPARE(block[14], 77);                          // counter 0 at R+14
        QCOMPARE(registers(py.read(87, 0, 1)), QList<int>{0}); // 40001 stays
        // Outside the shifted block: a page reading at offset 0, past R+21, R itself written.
        QCOMPARE(py.read(87, 0, 14).value("exception").toInt(), 2);
        // Starting at 5, 22 registers end at 26, which is R+22 and one past the end. One address
        // outside is enough to refuse the whole read.
        QCOMPARE(py.read(87, 5, 22).value("exception").toInt(), 2);
        QCOMPARE(write(4, 1).value("exception").toInt(), 2);
        // Writes land shifted: the address at R+6.
        QVERIFY(write(10, 9).value("ok").toBool());
        QCOMPARE(registers(py.read(87, 10, 1)), QList<int>{9});
        // The counter reset writes 40015-40022 whatever R is: the counters (R+14...) go
        // to 0, the rising latches at R+11 (40016) are not touched.
        QVERIFY(clear(14, 8).value("ok").toBool());
        QCOMPARE(registers(py.read(87, 18, 8)), QList<int>(8, 0));
        QCOMPARE(registers(py.read(87, 15, 1)), QList<int>{0x0100});
        // Clear Latch at R+11 and R+12.
        QVERIFY(clear(15, 2).value("ok").toBool());
        QCOMPARE(registers(py.read(87, 15, 2)), (QList<int>{0, 0}));
        // Coils keep their addresses: coil 1 is the watchdog enable, bit 8 of R+9.
        py.call({{"op", "write_coil"}, {"slave", 87}, {"address", 0}, {"value", 1}});
        QCOMPARE(registers(py.read(87, 13, 1)).value(0) & 0x0100, 0x0100);
    }

    // Drives a coil of one module over the serial line and reads the counter of another over TCP,
    // so both the wire between them and the state shared by the two transports are tested.
    void pulse_train_counted()
    {
        // Pulse Out writes coil 17 of slave 2 on and off; the wire takes it to input 0 of the 587.
        SimRun sim;
        QVERIFY2(sim.start({"--static", "--tcp", "127.0.0.1:0", "--module", "583@2", "--module", "587@87", "--wire",
                            "2:17=87:0"}),
                 qPrintable(sim.output()));
        QVERIFY(sim.output().contains(QStringLiteral("relvo-sim: wire: coil 17 of 2 -> input 0 of 87")));
        // The frames are written out with their CRCs rather than built by rtu_encode, so an
        // encoder fault could not hide here. Function 5 at address 0x0010 is coil 17; FF 00 turns
        // it on and 00 00 turns it off.
        const QByteArray on = bytes({0x02, 0x05, 0x00, 0x10, 0xFF, 0x00, 0x8D, 0xCC});
        const QByteArray off = bytes({0x02, 0x05, 0x00, 0x10, 0x00, 0x00, 0xCC, 0x3C});
        const int pulses = 40;
        RawMaster raw;
        QVERIFY(raw.open(sim.link(), 9600));
        // 40 pairs of 8-byte frames make 640 bytes sent without pauses, so the simulator has to
        // find the frame boundaries without silence between them.
        const QByteArray train = (on + off).repeated(pulses);
        // The replies echo the requests; nobody needs to read them, but they tell when all is done.
        QCOMPARE(raw.collect(train, train.size(), 10000), train);
        PyMaster py;
        QVERIFY(py.start({"tcp", QString::number(sim.port(QStringLiteral("tcp")))}));
        // Each on/off pair counts once: 40 pairs give 40, not 80. The register after it stays 0.
        QCOMPARE(registers(py.read(87, 14, 2)), (QList<int>{pulses, 0}));
        // Input 0 is off again, its rising and falling latches are set.
        const QList<int> bits = registers(py.read(87, 10, 3));
        QCOMPARE(bits.value(0) & 0x0100, 0);
        QCOMPARE(bits.value(1) & 0x0100, 0x0100);
        QCOMPARE(bits.value(2) & 0x0100, 0x0100);
    }

    void tcp_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("with header") << "tcp";
        QTest::newRow("rtu over tcp") << "rtu-over-tcp";
    }
    // One simulator serves both listeners, and the row picks the one to use, so both framings are
    // held to the same checks.
    void tcp()
    {
        QFETCH(QString, kind);
        SimRun sim;
        QVERIFY2(sim.start({"--static", "--tcp", "127.0.0.1:0", "--tcp-rtu", "127.0.0.1:0", "--module", "531@31",
                            "--module", "583@83:19200:ascii"},
                           false),
                 qPrintable(sim.output()));
        // The row's value also names the PyMaster mode below, and the two must match: a master
        // that sends the header cannot talk to the port that expects bare RTU frames.
        const quint16 port = sim.port(kind == "tcp" ? QStringLiteral("tcp") : QStringLiteral("tcp-rtu"));
        QVERIFY(port != 0);
        PyMaster py;
        QVERIFY(py.start({kind, QString::number(port)}));
        QCOMPARE(registers(py.read(31, 0, 8)), common_block("531", 31, 0x7B));
        // Over TCP a module answers whatever its serial speed and protocol.
        QCOMPARE(registers(py.read(83, 0, 8)), common_block("583", 83, 0x3C));
        py.call({{"op", "write_coil"}, {"slave", 83}, {"address", 17}, {"value", 1}});
        // Address 17 is coil 18, output 1 of the 583, and so bit 9 of 40010.
        QCOMPARE(registers(py.read(83, 9, 1)), QList<int>{0x0200});
        QCOMPARE(py.call({{"op", "report_slave_id"}, {"slave", 31}}).value("exception").toInt(), 1);
        QVERIFY(no_answer(py.read(7, 0, 1)));
    }

    void faults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("ascii");
        QTest::newRow("silent") << "silent" << false;
        QTest::newRow("exception") << "exception:6" << false;
        QTest::newRow("bad-check rtu") << "bad-check" << false;
        QTest::newRow("bad-check ascii") << "bad-check" << true;
        QTest::newRow("split") << "split:300" << false;
        QTest::newRow("delay") << "delay:400" << false;
    }
    // Looks at each fault twice: as raw bytes with their timing, and as an ordinary master judges
    // it. The fault belongs to address 2 alone; the 531 at address 1 serves as the control.
    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(bool, ascii);
        SimRun sim;
        QVERIFY2(sim.start({"--static", "--module", ascii ? "583@2:ascii" : "583@2", "--module", "531@1",
                            "--fault", "2:" + fault}),
                 qPrintable(sim.output()));
        const QByteArray adu = bytes({2, 4, 0, 0, 0, 8});
        const QByteArray good_reply_start = bytes({2, 4, 16});

        // What the raw master sees.
        QList<RawMaster::Burst> bursts;
        {
            RawMaster raw;
            QVERIFY(raw.open(sim.link(), 9600));
            // 900 ms leaves room for the longest wait of the rows, the 400 ms delay, and for both
            // halves of the split reply.
            bursts = raw.exchange(ascii ? ascii_encode(adu) : rtu_encode(adu), 900);
            // The healthy module next to it is not affected.
            QCOMPARE(RawMaster::joined(raw.exchange(rtu_encode(bytes({1, 4, 0, 6, 0, 1})), 300)),
                     rtu_encode(bytes({1, 4, 2, 0, 1})));
        }
        const QByteArray reply = RawMaster::joined(bursts);
        const QString kind = fault.section(QLatin1Char(':'), 0, 0);
        if (kind == "silent") {
            QVERIFY(reply.isEmpty());
        } else if (kind == "exception") {
            // An exception reply carries the function with its top bit set, 4 | 0x80 = 0x84,
            // followed by the code given in the fault.
            QCOMPARE(reply, rtu_encode(bytes({2, 0x84, 6})));
        } else if (kind == "bad-check" && !ascii) {
            QCOMPARE(reply.size(), 3 + 16 + 2);
            QVERIFY(reply.startsWith(good_reply_start));
            // The CRC goes out low byte first. The low byte must be right and the high byte wrong,
            // so the fault spoils only the last byte and leaves the data intact.
            const relvo::Crc16 crc = relvo::crc16(reply.left(reply.size() - 2));
            QCOMPARE(static_cast<uint8_t>(reply[reply.size() - 2]), crc.lo);
            QVERIFY(static_cast<uint8_t>(reply[reply.size() - 1]) != crc.hi);
        } else if (kind == "bad-check") {
            QVERIFY(reply.startsWith(":020410") && reply.endsWith("\r\n"));
            // Strips the colon and the CR LF, 3 characters together, before the hex digits are
            // decoded. The last byte of the result is the LRC.
            const QByteArray body = QByteArray::fromHex(reply.mid(1, reply.size() - 3));
            // The bad LRC is the right one plus 1; the cast keeps the sum in one byte, so 255
            // becomes 0.
            QCOMPARE(static_cast<uint8_t>(body.back()), static_cast<uint8_t>(relvo::lrc8(body.chopped(1)) + 1));
        } else if (kind == "split") {
            QVERIFY2(bursts.size() == 2, qPrintable(QString::number(bursts.size())));
            // The gap asked for is 300 ms; the bound of 200 allows for late reading of the first
            // part. The joined halves must still form a valid frame.
            QVERIFY(bursts[1].at_ms - bursts[0].at_ms >= 200);
            QVERIFY(relvo::sim::rtu_check(reply));
            QVERIFY(reply.startsWith(good_reply_start));
        } else if (kind == "delay") {
            QVERIFY(!bursts.isEmpty());
            QVERIFY(bursts[0].at_ms >= 400);
            QVERIFY(relvo::sim::rtu_check(reply));
        }

        // What the independent master makes of it.
        PyMaster py;
        QVERIFY(py.start({ascii ? "ascii" : "rtu", sim.link(), "9600"}));
        // The split and delayed replies are late but correct, so this master has to accept them.
        // Only the silent and the bad-check rows end without an answer.
        const QJsonObject r = py.read(2, 0, 8);
        if (kind == "exception")
            QCOMPARE(r.value("exception").toInt(), 6);
        else if (kind == "silent" || kind == "bad-check")
            QVERIFY2(no_answer(r), qPrintable(why(r)));
        else
            QCOMPARE(registers(r), common_block("583", 2, 0x7B));
    }

    // Two modules at one address both answer. On the serial line their
    // replies collide as two drivers would, unless they come apart in time;
    // over TCP neither is sent. The modules at other addresses answer.
    void address_conflict_data()
    {
        // args are added to a line that already has the 531 at address 5. The delay fault names
        // 583@5 in full because the address alone would not tell the two modules apart.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("heard");
        QTest::newRow("at once") << QStringList{"--module", "583@5"} << "collision";
        QTest::newRow("the 583 slower") << QStringList{"--module", "583@5", "--fault", "583@5:delay:100"}
                                        << "in turn";
        QTest::newRow("the 583 at another speed") << QStringList{"--module", "583@5:19200"} << "the 531";
    }
    // The raw serial check depends on the row; the TCP check at the end does not. Over TCP the
    // serial speed is ignored, so both modules answer there even when only one hears the serial
    // line.
    void address_conflict()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, heard);
        SimRun sim;
        QVERIFY2(sim.start(QStringList{"--static", "--log", "--tcp", "127.0.0.1:0", "--module", "557@7", "--module",
                                       "531@5"} +
                           args),
                 qPrintable(sim.output()));
        const QByteArray r531 = read_reply(5, common_block("531", 5, 0x7B));
        const QByteArray r583 = read_reply(5, common_block("583", 5, 0x7B));
        const QByteArray r557 = read_reply(7, common_block("557", 7, 0x7B));
        {
            RawMaster raw;
            QVERIFY(raw.open(sim.link(), 9600));
            const QByteArray got = RawMaster::joined(raw.exchange(rtu_encode(bytes({5, 4, 0, 0, 0, 8})), 600));
            if (heard == "collision") {
                // The expected bytes come from the simulator's own collision model: the 531 starts
                // at tick 0 and the 583 collision_offset_ticks later. The test thus checks that
                // the line uses the model, not the model's arithmetic.
                const QByteArray line =
                    relvo::sim::line_reading({{0, r531}, {relvo::sim::collision_offset_ticks, r583}});
                QCOMPARE(got.toHex(' '), line.toHex(' '));
                // The mixed bytes must not pass the CRC check, or a master would take them for a
                // real reply.
                QVERIFY(!relvo::sim::rtu_check(got));
                QTRY_VERIFY(sim.output().contains(QStringLiteral("collision of 531@5, 583@5 on the line: ") +
                                                  relvo::frame_text(line, false)));
            } else if (heard == "in turn") {
                // With 100 ms of delay the 583 starts after the 531 has finished, so both replies
                // arrive whole, one after the other.
                QCOMPARE(got.toHex(' '), (r531 + r583).toHex(' '));
            } else {
                QCOMPARE(got.toHex(' '), r531.toHex(' '));
            }
            QCOMPARE(RawMaster::joined(raw.exchange(rtu_encode(bytes({7, 4, 0, 0, 0, 8})), 300)).toHex(' '),
                     r557.toHex(' '));
        }
        // Needed only for the collision row: an ordinary master must treat the damaged bytes as no
        // answer and still reach the 557 afterwards.
        if (heard == "collision") {
            PyMaster py;
            QVERIFY(py.start({"rtu", sim.link(), "9600"}));
            QVERIFY(no_answer(py.read(5, 0, 8)));
            QCOMPARE(registers(py.read(7, 0, 8)), common_block("557", 7, 0x7B));
        }
        PyMaster tcp;
        QVERIFY(tcp.start({"tcp", QString::number(sim.port(QStringLiteral("tcp")))}));
        QVERIFY(no_answer(tcp.read(5, 0, 8)));
        QCOMPARE(registers(tcp.read(7, 0, 8)), common_block("557", 7, 0x7B));
        QTRY_VERIFY(sim.output().contains(QStringLiteral("2 replies at one address: none is sent")));
    }

    // A slow module: its turnaround (the delay fault, its Rx/Tx delay in
    // 40008, or both) comes after the request's time on the line and the
    // silence that ends it. A master that gives up on it sooner and asks the
    // next address gets that reply first, then the late one.
    void turnaround_data()
    {
        // turnaround is the total expected wait in milliseconds. In the last row the two causes
        // add up: 150 + 100 = 250.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("rx_tx_delay"); // 40008
        QTest::addColumn<int>("turnaround");
        QTest::newRow("delay fault") << QStringList{"--fault", "5:delay:250"} << 0 << 250;
        QTest::newRow("Rx/Tx delay") << QStringList{"--set", "5:40008=200"} << 200 << 200;
        QTest::newRow("both") << QStringList{"--fault", "5:delay:150", "--set", "5:40008=100"} << 100 << 250;
    }
    void turnaround()
    {
        QFETCH(QStringList, args);
        QFETCH(int, rx_tx_delay);
        QFETCH(int, turnaround);
        SimRun sim;
        QVERIFY2(sim.start(QStringList{"--static", "--module", "531@5", "--module", "557@7"} + args),
                 qPrintable(sim.output()));
        QList<int> block = common_block("531", 5, 0x7B);
        // The delay register is part of the block being read, so the expected reply has to carry
        // the value that --set gave it.
        block[7] = rx_tx_delay;
        const QByteArray r531 = read_reply(5, block);
        const QByteArray r557 = read_reply(7, common_block("557", 7, 0x7B));
        const QByteArray read5 = rtu_encode(bytes({5, 4, 0, 0, 0, 8}));
        const QByteArray read7 = rtu_encode(bytes({7, 4, 0, 0, 0, 8}));
        // 8 bytes of 11 bits at 9600 baud, then 3.5 characters: 13.2 ms.
        const int wire_ms = 13;
        RawMaster raw;
        QVERIFY(raw.open(sim.link(), 9600));
        const QList<RawMaster::Burst> bursts = raw.exchange(read5, turnaround + 500);
        QVERIFY(!bursts.isEmpty());
        QVERIFY2(bursts[0].at_ms >= wire_ms + turnaround, qPrintable(QString::number(bursts[0].at_ms)));
        QCOMPARE(RawMaster::joined(bursts).toHex(' '), r531.toHex(' '));
        // Both requests go out in one write. The 557 has no extra delay and answers while the 531
        // is still in its turnaround, so the reply to the second request comes first.
        QCOMPARE(RawMaster::joined(raw.exchange(read5 + read7, turnaround + 500)).toHex(' '), (r557 + r531).toHex(' '));
    }

    // The simulator gets one end of an existing pty pair and the master the other, in place of a
    // pty the simulator makes itself.
    void existing_serial_device()
    {
        // The line runs at the rate given: only the module at that rate answers.
        PtyPair pair;
        QVERIFY2(pair.start(), qPrintable(pair.error()));
        SimRun sim;
        QVERIFY2(sim.start({"--serial", pair.b() + ":19200", "--static", "--module", "531@1:19200", "--module", "583@2"},
                           false),
                 qPrintable(sim.output()));
        RawMaster raw;
        QVERIFY(raw.open(pair.a(), 19200));
        QCOMPARE(RawMaster::joined(raw.exchange(rtu_encode(bytes({1, 4, 0, 6, 0, 1})), 300)),
                 rtu_encode(bytes({1, 4, 2, 0, 1})));
        // The 583 has the default 9600, so on a line fixed at 19200 it never hears a valid
        // request.
        QVERIFY(raw.exchange(rtu_encode(bytes({2, 4, 0, 6, 0, 1})), 300).isEmpty());
    }

    // The first client writes, closes and is gone 300 ms before its reply is due; the second only
    // listens. Plain file descriptors keep the moments of opening and closing exact.
    void late_reply_is_not_left_for_the_next_client()
    {
        SimRun sim;
        QVERIFY2(sim.start({"--log", "--module", "531@1", "--fault", "1:delay:300"}), qPrintable(sim.output()));
        const QByteArray path = QFile::encodeName(sim.link());
        const QByteArray request = rtu_encode(bytes({1, 4, 0, 0, 0, 1}));
        // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
        int fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, request.constData(), request.size()), request.size());
        ::close(fd); // gone before the reply
        // 01 04 02 is the start of the reply: address, function and 2 data bytes. Seeing it in the
        // log proves that a reply was made, so the empty read below is not just a request that got
        // lost.
        QTRY_VERIFY(sim.output().contains(QStringLiteral("531@1: 01 04 02")));
        QTest::qWait(500);
        // With O_NONBLOCK a read without data returns -1 at once. Without it, the wanted result,
        // an empty line, would hang the test.
        fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        QTest::qWait(100);
        char buf[64];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        QVERIFY2(n <= 0, "the next client read the earlier client's reply");
    }

    void signals_end_it_cleanly_data()
    {
        QTest::addColumn<int>("signal");
        // The column is declared as int, and Qt Test requires each value to have exactly the
        // column's type.
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    // Starts the serial line together with the TCP, discovery and setup listeners, so that ending
    // the process has all of them to take down.
    void signals_end_it_cleanly()
    {
        QFETCH(int, signal);
        SimRun sim;
        QVERIFY2(sim.start({"--module", "587@1", "--tcp", "127.0.0.1:0", "--gateway", "595", "--discovery",
                            "127.0.0.1:0", "--setup", "127.0.0.1:0"}),
                 qPrintable(sim.output()));
        QVERIFY(QFileInfo(sim.link()).isSymLink());
        // Clients still connected when the signal comes (their teardown runs too).
        QTcpSocket modbus;
        QTcpSocket setup;
        modbus.connectToHost(QHostAddress::LocalHost, sim.port(QStringLiteral("tcp")));
        setup.connectToHost(QHostAddress::LocalHost, sim.port(QStringLiteral("setup")));
        QVERIFY(modbus.waitForConnected(3000) && setup.waitForConnected(3000));
        // The setup server speaks first. Waiting for its text, and for the Modbus reply below,
        // makes sure both connections are accepted and in use and not merely queued when the
        // signal comes.
        QVERIFY(setup.waitForReadyRead(3000));
        // The header is transaction 1, protocol 0 and length 6; the six bytes it counts are unit
        // 1, function 4, start 0 and count 2.
        modbus.write(bytes({0, 1, 0, 0, 0, 6, 1, 4, 0, 0, 0, 2}));
        QVERIFY(modbus.waitForReadyRead(3000));
        ::kill(static_cast<pid_t>(sim.process().processId()), signal);
        QVERIFY(sim.process().waitForFinished(5000));
        QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process().exitCode(), 0);
        // Both checks are needed: exists() follows the link and is false for a dangling one, while
        // isSymLink() still finds it.
        QVERIFY(!QFileInfo::exists(sim.link()) && !QFileInfo(sim.link()).isSymLink());
    }

    // One QProcess is used for run after run, so each run must have finished before its exit code
    // is read or the next one starts.
    void command_line()
    {
        QProcess p;
        p.start(QStringLiteral(RELVO_SIM_PATH), {"--help"});
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 0);
        const QString help = QString::fromUtf8(p.readAllStandardOutput());
        // The option itself is the failure message, so a missing one is named directly.
        for (const char *option : {"--pty LINK", "--serial PATH", "--tcp HOST:PORT", "--tcp-rtu", "--module MODEL@ADDRESS",
                                   "offset=R", "--set", "--coil", "--open ADDRESS:CHANNEL", "--wire", "--static",
                                   "--fault", "SIGUSR1", "--control HOST:PORT", "--power-cycle", "--gateway 950",
                                   "discovery=F", "setup=S", "--discovery", "--setup [HOST:]PORT", "--setup-log",
                                   "--log"})
            QVERIFY2(help.contains(QLatin1String(option)), option);
        p.start(QStringLiteral(RELVO_SIM_PATH), {"--version"});
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(p.readAllStandardOutput(), QByteArray("relvo-sim " RELVO_VERSION "\n"));
        p.start(QStringLiteral(RELVO_SIM_PATH), {"--module", "531@1"});
        QVERIFY(p.waitForFinished(5000));
        // A module without any line to sit on is a usage error, exit code 2, and not an idle
        // simulator.
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("nothing to simulate"));
        // A refused command line starts nothing: no link, nothing on standard output.
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("tty"));
        // Only "--static=1" is wrong here, a value given to a plain switch. The rest would start a
        // simulator, so the missing link shows that the arguments are checked before anything is
        // created.
        p.start(QStringLiteral(RELVO_SIM_PATH), {"--pty", link, "--module", "531@1", "--static=1"});
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().startsWith("relvo-sim: "));
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        QVERIFY(!QFileInfo(link).isSymLink());
    }
};

// The tests need an event loop for processes and sockets but no display, so they also run on a
// machine without a screen. The moc output is included below because the Q_OBJECT class is defined
// in a .cpp file.
QTEST_GUILESS_MAIN(TstSimWire)
#include "tst_sim_wire.moc"
