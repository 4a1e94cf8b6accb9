// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated modules in process: register maps, coils, exceptions,
// commands and calibration, power cycle, open and wired inputs, moving
// values; the request framing; the command line.

#include "sim/collision.h"
#include "sim/frames.h"
#include "sim/module.h"
#include "sim/options.h"
#include "sim_peers.h"

#include <QThread>
#include <QtTest>

using namespace relvo::sim;
using relvo::test::bytes;

namespace {

// Builds a module from its model name. The result of find_model is dereferenced unchecked, so the
// name must be a known one. Frozen is the default because most tests compare exact register values
// before and after a request; a test that needs inputs to move by themselves passes false and then
// advances time with tick().
std::unique_ptr<Module> make(const QString &model, int address = 1, int baud = 9600, bool ascii = false,
                             bool frozen = true)
{
    auto m = Module::create(*find_model(model), address, baud, ascii);
    m->set_frozen(frozen);
    return m;
}

// Registers first..first+count-1 read with function 4 (empty on a refusal).
QList<int> read(Module &m, int first, int count, uint8_t function = 4)
{
    // The request holds the function, the start address high byte first and the count. Only the
    // low byte of the count is filled in, so this helper can ask for at most 255 registers; larger
    // counts need a PDU written out by hand. The time passed is 0.
    const Outcome o = m.handle(bytes({function, first >> 8, first & 0xFF, 0, count}), false, false, 0);
    QList<int> out;
    // A good reply is the function, a byte count and two bytes for each register, so 8 registers
    // make 18 bytes. An exception has two bytes and fails the size test; for a count of 0 the
    // sizes would match, and the function byte with its top bit set is what rejects it.
    if (!o.answer || o.pdu.size() != 2 + 2 * count || static_cast<uint8_t>(o.pdu[0]) != function)
        return out;
    // Registers come high byte first. Each byte goes through uint8_t because QByteArray holds
    // plain char: where that is signed, 0x80 and above would otherwise extend its sign over the
    // rest of the value.
    for (int i = 0; i < count; ++i)
        out << ((static_cast<uint8_t>(o.pdu[2 + 2 * i]) << 8) | static_cast<uint8_t>(o.pdu[3 + 2 * i]));
    return out;
}

// Takes the documentation style number, so 40010 becomes address 9. A refusal gives -1, which no
// register can hold since the values run from 0 to 65535. For the same reason a negative reading
// arrives as a large number, and callers that want the sign cast it to int16_t.
int read1(Module &m, int reg4x)
{
    const QList<int> v = read(m, reg4x - 40001, 1);
    return v.isEmpty() ? -1 : v[0];
}

// Passes a bare PDU, without module address or checksum, straight to the module as a request
// addressed to it alone. The time matters only to tests of the watchdog; the others leave it at 0.
Outcome request(Module &m, const QByteArray &pdu, bool ascii = false, qint64 now = 0)
{
    return m.handle(pdu, false, ascii, now);
}

// Writes one register with function 6. The masks cut the value to 16 bits, so a negative number
// goes out as its two's complement. The outcome must be checked by the caller: a refused write is
// reported only there.
Outcome write_reg(Module &m, int reg4x, int value)
{
    const int a = reg4x - 40001;
    return request(m, bytes({6, a >> 8, a & 0xFF, (value >> 8) & 0xFF, value & 0xFF}));
}

// Writes one coil with function 5, counting coils from 1 while the request counts from 0: coil 17
// goes out as address 16. On is sent as FF00 and off as 0000, the two values the protocol allows.
Outcome write_coil(Module &m, int coil, bool on)
{
    const int a = coil - 1;
    return request(m, bytes({5, a >> 8, a & 0xFF, on ? 0xFF : 0, 0}));
}

// 0 for a normal reply, the exception code for an exception, -1 for no reply.
int exception_of(const Outcome &o)
{
    if (!o.answer)
        return -1;
    // The top bit of the function byte marks an exception and the code follows it. A normal reply
    // gives 0, which is no exception code, so one number tells all three results apart.
    return (static_cast<uint8_t>(o.pdu[0]) & 0x80) ? static_cast<uint8_t>(o.pdu[1]) : 0;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name, which then runs once for each row. The tests build their own modules,
// frame assemblers or options, so none depends on what another left behind or on the order they
// run in.
class TstSimModule : public QObject {
    Q_OBJECT
private slots:
    // The rows come from model_names(), so a model added there is covered without an edit here.
    // The model table holds the watchdog register as an address from 0, and the test wants it in
    // the 4xxxx form.
    void common_block_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("wdt_register");
        for (const QString &m : model_names()) {
            const ModelInfo info = *find_model(m);
            QTest::newRow(qPrintable(m)) << m << 40001 + info.wdt_register;
        }
    }
    // Checks the first eight registers against the model table and the arguments given to make().
    // Address 31 and 9600 baud are expected back in 40007 and 40006, so the literals below must
    // change together with that call.
    void common_block()
    {
        QFETCH(QString, model);
        QFETCH(int, wdt_register);
        const ModelInfo info = *find_model(model);
        auto m = make(model, 31, 9600);
        const QList<int> r = read(*m, 0, 8);
        QCOMPARE(r.size(), 8);
        QCOMPARE(r[0], 0); // command register reads 0
        const QByteArray v(info.version);
        // The version text has its first character in the high byte, the opposite of the name
        // registers below. Mixing up the two orders would swap the characters in pairs.
        QCOMPARE(r[1], (v[0] << 8) | v[1]);
        QCOMPARE(r[2], (v[2] << 8) | v[3]);
        QCOMPARE(v.back(), 'H'); // every page shows the version as text
        // Name: character 1 in the low byte of 40004.
        const QByteArray n(info.tag);
        QCOMPARE(n.size(), 4);
        QCOMPARE(r[3], (n[1] << 8) | n[0]);
        QCOMPARE(r[4], (n[3] << 8) | n[2]);
        QCOMPARE(r[5], 0x7B); // 9600, 8 bits, parity code 3, RTU
        QCOMPARE(r[6], 31);
        QCOMPARE(r[7], 0);
        // Functions 3 and 4 read the same registers; the map ends where the model's does.
        QCOMPARE(read(*m, 0, info.registers, 3), read(*m, 0, info.registers, 4));
        // Starts at the last register and asks for two, so the first exists and the second does
        // not. The range has to be refused as a whole with code 2 and not cut short.
        QCOMPARE(exception_of(request(*m, bytes({4, 0, info.registers - 1, 0, 2}))), 2);
        QCOMPARE(exception_of(write_reg(*m, wdt_register, 7)), 0);
        QCOMPARE(read1(*m, wdt_register), 7);
        // The reply delay in 40008 works from the moment it is written, without a power cycle,
        // unlike the address and line settings in the registers just before it.
        QCOMPARE(exception_of(write_reg(*m, 40008, 15)), 0);
        QCOMPARE(m->rx_tx_delay_ms(), 15);
    }

    // Apart from the 551, these rows follow one pattern: sixteen coils fill a status register, the
    // first eight in its high byte and the next eight in its low byte. Coil 36 is the fourth of
    // the third group of sixteen, hence bit 11 of 40011, while coil 9 of a 531 falls on bit 0 of
    // 40010. The 551 has coil 9 on bit 8 of 40017.
    void coil_to_status_bit_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("coil");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("bit");
        QTest::newRow("531 wdt enable") << "531" << 9 << 40010 << 0;
        QTest::newRow("539p wdt enable") << "539p" << 9 << 40010 << 0;
        QTest::newRow("521 output 0") << "521" << 9 << 40019 << 0;
        QTest::newRow("521 safe 0") << "521" << 1 << 40019 << 8;
        QTest::newRow("521 alarm enable") << "521" << 6 << 40019 << 13;
        QTest::newRow("521 free coil") << "521" << 8 << 40019 << 15;
        QTest::newRow("583 output 0") << "583" << 17 << 40010 << 8;
        QTest::newRow("583 output 7") << "583" << 24 << 40010 << 15;
        QTest::newRow("581 output 3") << "581" << 20 << 40010 << 11;
        QTest::newRow("583 wdt enable") << "583" << 33 << 40011 << 8;
        QTest::newRow("589 output 2") << "589" << 19 << 40010 << 10;
        QTest::newRow("589 output alarm") << "589" << 36 << 40011 << 11;
        QTest::newRow("587 wdt enable") << "587" << 1 << 40010 << 8;
        QTest::newRow("587 reset on read 0") << "587" << 4 << 40010 << 11;
        QTest::newRow("551 wdt enable") << "551" << 9 << 40017 << 8;
        QTest::newRow("557 wdt enable") << "557" << 9 << 40010 << 0;
    }
    // Comparing the whole register with its old value plus or minus one bit shows both that the
    // coil reaches its bit and that its neighbours stay as they were. The bit is switched off
    // before function 15 sets it again, or that last check could pass on the value left by
    // function 5.
    void coil_to_status_bit()
    {
        QFETCH(QString, model);
        QFETCH(int, coil);
        QFETCH(int, reg);
        QFETCH(int, bit);
        auto m = make(model);
        const int before = read1(*m, reg);
        const int mask = 1 << bit;
        QCOMPARE(exception_of(write_coil(*m, coil, true)), 0);
        QCOMPARE(read1(*m, reg), before | mask);
        QCOMPARE(exception_of(write_coil(*m, coil, false)), 0);
        QCOMPARE(read1(*m, reg), before & ~mask);
        // Function 15 reaches the same bit.
        const int a = coil - 1;
        // The request carries the start address, a count of 1, a byte count of 1 and one data byte
        // whose bit 0 belongs to the first coil.
        QCOMPARE(exception_of(request(*m, bytes({15, a >> 8, a & 0xFF, 0, 1, 1, 1}))), 0);
        QCOMPARE(read1(*m, reg), before | mask);
    }

    void bits_the_master_cannot_set()
    {
        // 583: inputs are the wiring's; the power-up event can only be cleared.
        auto m = make(QStringLiteral("583"));
        // Bits 8 to 11 of 40009 are the four inputs, with coil 1 on bit 8. The next write asks for
        // the opposite of what input 0 shows, so a write that got through would be seen. The
        // module still answers normally: such a write is ignored, not refused.
        const int inputs = read1(*m, 40009) & 0x0F00;
        QCOMPARE(exception_of(write_coil(*m, 1, !(inputs & 0x0100))), 0);
        QCOMPARE(read1(*m, 40009) & 0x0F00, inputs);
        // Bit 10 of 40011, reached through coil 35, is already set in a new module. Writing 1
        // keeps it, writing 0 clears it, and writing 1 after that must not bring it back.
        QVERIFY(read1(*m, 40011) & 0x0400);
        write_coil(*m, 35, true);
        QVERIFY(read1(*m, 40011) & 0x0400);
        write_coil(*m, 35, false);
        QCOMPARE(read1(*m, 40011) & 0x0400, 0);
        write_coil(*m, 35, true);
        QCOMPARE(read1(*m, 40011) & 0x0400, 0);
        // 581 has four relays: outputs 4-7 stay off.
        auto r = make(QStringLiteral("581"));
        // Coil 21 is output 4, the first one past the four relays, as outputs begin at coil 17.
        write_coil(*r, 21, true);
        QCOMPARE(read1(*r, 40010), 0);
        // A register write to a status register follows the same rules.
        auto a = make(QStringLiteral("539"));
        QCOMPARE(exception_of(write_reg(*a, 40010, 0xFF07)), 0);
        QCOMPARE(read1(*a, 40010), 0x0005); // open bits untouched, event not set, power-up kept
    }

    // Each row is a whole PDU with the code it must get: 1 for a function the module does not
    // have, 2 for addresses outside the map or not writable, 3 for a bad count or value, 4 for a
    // valid command that cannot be carried out. Addresses count from 0 here, so 14 means register
    // 40015.
    void exceptions_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("pdu");
        QTest::addColumn<int>("code");
        QTest::newRow("report slave id") << "583" << bytes({17}) << 1;
        QTest::newRow("digital inputs of an analog model") << "531" << bytes({2, 0, 0, 0, 1}) << 2;
        QTest::newRow("digital inputs past the last") << "583" << bytes({2, 0, 3, 0, 2}) << 2;
        QTest::newRow("coils past the status registers") << "531" << bytes({1, 0, 15, 0, 2}) << 2;
        QTest::newRow("read 0 coils") << "583" << bytes({1, 0, 0, 0, 0}) << 3;
        // 0x07D1 is 2001, one above the protocol's limit of 2000. It also reaches far past the
        // twelve inputs of a 587, so code 3 instead of 2 shows that the count is judged before the
        // address range.
        QTest::newRow("read 2001 inputs") << "587" << bytes({2, 0, 0, 0x07, 0xD1}) << 3;
        QTest::newRow("zero of a channel the 553 lacks") << "553" << bytes({6, 0, 0, 0, 23}) << 3;
        // Writes 35 to the command register through function 16. Commands 31 and up select the
        // span of channel 0 and up, so 35 means channel 4, while a 531 has channels 0 to 3. The
        // zero commands count from 21 in the same way, which makes 23 channel 2 in the row above.
        QTest::newRow("span of a channel the 531 lacks") << "531" << bytes({16, 0, 0, 0, 1, 2, 0, 35}) << 3;
        QTest::newRow("39 on a model without K3") << "539p" << bytes({6, 0, 0, 0, 39}) << 3;
        // 38 is the span of channel 7. The answer is 4 and not 3: the command itself is valid for
        // the model, but the channel is in no state to be calibrated.
        QTest::newRow("span of a disabled channel") << "539p" << bytes({6, 0, 0, 0, 38}) << 4;
        QTest::newRow("function 43") << "551" << bytes({43, 14, 1, 0}) << 1;
        QTest::newRow("read past the map") << "583" << bytes({4, 0, 10, 0, 4}) << 2;
        QTest::newRow("read from past the map") << "521" << bytes({3, 0, 20, 0, 1}) << 2;
        QTest::newRow("read 0 registers") << "531" << bytes({4, 0, 0, 0, 0}) << 3;
        QTest::newRow("read 126 registers") << "531" << bytes({4, 0, 0, 0, 126}) << 3;
        QTest::newRow("write version") << "531" << bytes({6, 0, 1, 0x12, 0x34}) << 2;
        QTest::newRow("write a reading") << "531" << bytes({6, 0, 14, 0, 1}) << 2;
        QTest::newRow("write past the map") << "589" << bytes({6, 0, 13, 0, 1}) << 2;
        QTest::newRow("address 0") << "531" << bytes({6, 0, 6, 0, 0}) << 3;
        QTest::newRow("address 248") << "531" << bytes({6, 0, 6, 0, 248}) << 3;
        QTest::newRow("coil past the status registers") << "531" << bytes({5, 0, 16, 0xFF, 0}) << 2;
        QTest::newRow("coil value 1234h") << "583" << bytes({5, 0, 16, 0x12, 0x34}) << 3;
        // The byte count of 2 agrees with the data that follows but not with the two registers
        // asked for, which need 4. That is a well-formed request with a bad value and earns an
        // exception; a byte count that disagrees with the real length of the data gets no reply at
        // all.
        QTest::newRow("write 2 registers, 1 given") << "531" << bytes({16, 0, 3, 0, 2, 2, 0x41, 0x42}) << 3;
        QTest::newRow("write multiple past the map") << "589" << bytes({16, 0, 12, 0, 2, 4, 0, 1, 0, 2}) << 2;
        // 40001 can be written but 40002 and 40003 hold the version. The refusal has to come
        // before anything is stored, and the test confirms this by comparing the full map.
        QTest::newRow("multiple with a read-only register")
            << "531" << bytes({16, 0, 0, 0, 3, 6, 0, 0, 0, 0, 0, 0}) << 2;
        // Nine coils need two data bytes, and this request announces and carries one.
        QTest::newRow("coils, byte count wrong") << "583" << bytes({15, 0, 16, 0, 9, 1, 0xFF}) << 3;
    }
    // Reads the full map before and after the refused request. The comparison holds only because
    // make() freezes the module; with moving inputs the readings could differ for reasons that
    // have nothing to do with the request.
    void exceptions()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, pdu);
        QFETCH(int, code);
        auto m = make(model);
        const QList<int> before = read(*m, 0, m->size());
        const Outcome o = request(*m, pdu);
        QCOMPARE(exception_of(o), code);
        // An exception repeats the requested function with its top bit set. Both sides are cast
        // because the OR yields an int while the reply byte is a char that may be negative.
        QCOMPARE(static_cast<uint8_t>(o.pdu[0]), static_cast<uint8_t>(pdu[0] | 0x80));
        QCOMPARE(read(*m, 0, m->size()), before); // a refused multiple write changes nothing
    }

    void malformed_requests_get_no_reply_data()
    {
        // These requests have a length that does not fit their function or their byte count, so
        // the module must stay silent instead of sending an exception. The doubled byte count is
        // among them because it is tolerated from an ASCII master only.
        QTest::addColumn<QByteArray>("pdu");
        QTest::addColumn<bool>("ascii");
        QTest::newRow("read, one byte short") << bytes({4, 0, 0, 0}) << false;
        QTest::newRow("read, one byte long") << bytes({4, 0, 0, 0, 1, 0}) << false;
        QTest::newRow("write, short") << bytes({6, 0, 7}) << false;
        QTest::newRow("multiple, data shorter than count") << bytes({16, 0, 3, 0, 2, 4, 0x41, 0x42}) << false;
        QTest::newRow("doubled byte count over RTU") << bytes({16, 0, 3, 0, 2, 8, 0x41, 0x42, 0x43, 0x44}) << false;
        QTest::newRow("coils, data longer") << bytes({15, 0, 16, 0, 8, 1, 0xFF, 0}) << false;
    }
    void malformed_requests_get_no_reply()
    {
        QFETCH(QByteArray, pdu);
        QFETCH(bool, ascii);
        auto m = make(QStringLiteral("583"));
        QCOMPARE(exception_of(request(*m, pdu, ascii)), -1);
    }

    void ascii_master_doubles_the_function16_byte_count()
    {
        auto m = make(QStringLiteral("557"), 1, 9600, true);
        // Name "ABCD": characters 2, 1, 4, 3; byte count sent as 8 for 4 bytes.
        const Outcome o = request(*m, bytes({16, 0, 3, 0, 2, 8, 0x42, 0x41, 0x44, 0x43}), true);
        // The reply to function 16 repeats the start address and the number of registers and has
        // no byte count, so the doubling does not show in it.
        QCOMPARE(o.pdu, bytes({16, 0, 3, 0, 2}));
        QCOMPARE(read(*m, 3, 2), (QList<int>{0x4241, 0x4443}));
        // The plain byte count is taken as well.
        request(*m, bytes({16, 0, 3, 0, 2, 4, 0x31, 0x30, 0x33, 0x32}), true);
        QCOMPARE(read(*m, 3, 2), (QList<int>{0x3130, 0x3332}));
    }

    void broadcast_is_executed_and_never_answered()
    {
        auto m = make(QStringLiteral("539"));
        // The second argument marks the request as a broadcast. The write must take effect
        // although nothing comes back, and the register is read afterwards with an ordinary
        // request to prove it. The two reads that follow have nothing to change and must be silent
        // as well.
        QVERIFY(!m->handle(bytes({6, 0, 8, 0, 9}), true, false, 0).answer);
        QCOMPARE(read1(*m, 40009), 9);
        QVERIFY(!m->handle(bytes({4, 0, 0, 0, 8}), true, false, 0).answer);
        QVERIFY(!m->handle(bytes({1, 0, 0, 0, 8}), true, false, 0).answer);
    }

    void synchronise()
    {
        auto a = make(QStringLiteral("539"));
        const QList<int> readings = read(*a, 14, 8);
        // Guards the test: the synchronised copies in 40023 to 40030 must differ from the live
        // readings in 40015 to 40022 beforehand, or the equality after command 10 would prove
        // nothing.
        QVERIFY(readings != read(*a, 22, 8));
        write_reg(*a, 40001, 10);
        QCOMPARE(read(*a, 22, 8), readings);
        // Digital modules synchronise on 0: the sync bits copy the inputs.
        auto d = make(QStringLiteral("583"));
        write_reg(*d, 40001, 0);
        const int r = read1(*d, 40009);
        // Bits 8 to 11 are the live inputs and bits 4 to 7 their synchronised copy. Frozen inputs
        // have the odd ones on, so both groups should read 0xA. As this is not zero, copies that
        // were never written would fail.
        QCOMPARE((r >> 4) & 0xF, (r >> 8) & 0xF);
    }

    void bit_reads_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QList<int>>("coils_on"); // written before the read
        QTest::addColumn<QByteArray>("pdu");
        QTest::addColumn<QByteArray>("reply");
        // Frozen inputs: the odd ones are on. Bits go eight to a byte, the first in bit 0.
        QTest::newRow("583 coils 17-26") << "583" << QList<int>{17, 19} << bytes({1, 0, 16, 0, 10})
                                          << bytes({1, 2, 0x05, 0x00});
        QTest::newRow("583 coils 1-4 are its inputs") << "583" << QList<int>{} << bytes({1, 0, 0, 0, 4})
                                                      << bytes({1, 1, 0x0A});
        // Coil 9 is written on and coil 11 is the power-up event, already set in a new module.
        // They are the first and third of the coils read, which gives binary 101, or 0x05.
        QTest::newRow("531 watchdog coils 9-11") << "531" << QList<int>{9} << bytes({1, 0, 8, 0, 3})
                                                 << bytes({1, 1, 0x05});
        // Inputs 1, 3, 5 and 7 fill the first byte as 0xAA. The remaining four go into a second
        // byte whose unused upper bits stay 0, and inputs 9 and 11 make it 0x0A.
        QTest::newRow("587 twelve inputs") << "587" << QList<int>{} << bytes({2, 0, 0, 0, 12})
                                           << bytes({2, 2, 0xAA, 0x0A});
        // The read starts at input 1, so that input lands in bit 0: the odd inputs take bits 0, 2,
        // 4 and 6 and give 0x55. A module that kept each input at its own bit number would return
        // 0xAA.
        QTest::newRow("589 inputs 1-7") << "589" << QList<int>{} << bytes({2, 0, 1, 0, 7}) << bytes({2, 1, 0x55});
        QTest::newRow("521 input") << "521" << QList<int>{} << bytes({2, 0, 0, 0, 1}) << bytes({2, 1, 0});
    }
    void bit_reads()
    {
        QFETCH(QString, model);
        QFETCH(QList<int>, coils_on);
        QFETCH(QByteArray, pdu);
        QFETCH(QByteArray, reply);
        auto m = make(model);
        for (int coil : coils_on)
            QCOMPARE(exception_of(write_coil(*m, coil, true)), 0);
        QCOMPARE(request(*m, pdu).pdu, reply);
    }

    // Commands 21 to 28 set the zero of channels 0 to 7 and 31 to 38 their span, so 24 is the zero
    // of channel 3. Commands 20 and 30 do the same for every channel of the model. The analog
    // input models move to 0 or 10000, the output models to the value placed in 40011 first.
    void calibration_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("value"); // written to 40011 before the command, -1: nothing
        QTest::addColumn<int>("command");
        QTest::addColumn<QList<int>>("moved"); // channels whose reading changes
        QTest::addColumn<int>("to");           // what they read then
        QTest::newRow("539p zero of channel 3") << "539p" << -1 << 24 << QList<int>{3} << 0;
        QTest::newRow("539p span of channel 0") << "539p" << -1 << 31 << QList<int>{0} << 10000;
        QTest::newRow("527 zero of channel 5") << "527" << -1 << 26 << QList<int>{5} << 0;
        QTest::newRow("539 zero of every channel") << "539" << -1 << 20 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << 0;
        QTest::newRow("531 span of its four channels") << "531" << -1 << 30 << QList<int>{0, 1, 2, 3} << 10000;
        QTest::newRow("521 zero") << "521" << -1 << 21 << QList<int>{0} << 0;
        QTest::newRow("557 zero of channel 3 at 4.000") << "557" << 4000 << 24 << QList<int>{3} << 4000;
        QTest::newRow("559 span of channel 7 at 1.500") << "559" << 1500 << 38 << QList<int>{7} << 1500;
        QTest::newRow("553 span of both channels") << "553" << 2500 << 30 << QList<int>{0, 1} << 2500;
    }
    // Takes the readings on both sides of the command and checks every channel, those that must
    // move and those that must not. This catches a command that hits the neighbouring channel as
    // well as one that does nothing.
    void calibration()
    {
        QFETCH(QString, model);
        QFETCH(int, value);
        QFETCH(int, command);
        QFETCH(QList<int>, moved);
        QFETCH(int, to);
        auto m = make(model);
        // Readings of the inputs, output values of the outputs.
        const int first = model == "521" ? 10 : 14;
        const int count = model == "521" ? 1 : 8;
        if (value >= 0)
            QCOMPARE(exception_of(write_reg(*m, 40011, value)), 0);
        const QList<int> before = read(*m, first, count);
        QCOMPARE(exception_of(write_reg(*m, 40001, command)), 0);
        const QList<int> after = read(*m, first, count);
        for (int c = 0; c < count; ++c) {
            if (moved.contains(c)) {
                // If a channel already read the target value, the command could do nothing and
                // still pass. This stops the row with a message instead, for instance when the
                // simulated starting values are changed.
                QVERIFY2(before[c] != to, "the test needs a channel that moves");
                QCOMPARE(after[c], to);
            } else {
                QCOMPARE(after[c], before[c]);
            }
        }
    }

    void calibration_holds_and_k3()
    {
        // The calibration stays with the channel: a zeroed input follows its
        // input from the zero, a span after a zero without a new input is refused.
        auto moving = make(QStringLiteral("539p"), 1, 9600, false, false);
        // Moves the input away from its value at time 0 before the zero is taken. Ten seconds
        // later the reading has left 0, so the command shifted the channel's scale and did not
        // merely pin the register to 0.
        moving->tick(5000);
        write_reg(*moving, 40001, 23); // zero of channel 2
        QCOMPARE(read1(*moving, 40017), 0);
        moving->tick(15000);
        QVERIFY(read1(*moving, 40017) != 0);
        auto still = make(QStringLiteral("539p"));
        write_reg(*still, 40001, 23);
        QCOMPARE(exception_of(write_reg(*still, 40001, 33)), 4);
        // 527: K3 in 40013 changes nothing until command 39 takes it.
        auto r = make(QStringLiteral("527"));
        // The temperature and K3 are signed while read1 returns 0 to 65535. Without the cast to
        // int16_t the difference of -2 expected below would come out wrong whenever a value
        // crosses zero.
        const int temperature = static_cast<int16_t>(read1(*r, 40014));
        write_reg(*r, 40013, 0xFFFE); // -2
        QCOMPARE(static_cast<int16_t>(read1(*r, 40014)), temperature);
        QCOMPARE(exception_of(write_reg(*r, 40001, 39)), 0);
        QCOMPARE(static_cast<int16_t>(read1(*r, 40014)), temperature - 2);
        // A correction accepted by command 39 has to outlast a power cycle, since it belongs to
        // the calibration and not to the running state.
        r->power_cycle();
        QCOMPARE(static_cast<int16_t>(read1(*r, 40014)), temperature - 2);
    }

    // The address and line registers read back their new values at once, but address(), baud() and
    // ascii() keep the old ones until power_cycle(). A master can therefore finish its settings
    // over the line it is using. Each later block writes one more code and cycles again on the
    // same module.
    void line_settings_take_effect_at_power_cycle()
    {
        auto m = make(QStringLiteral("531"), 5);
        QCOMPARE(exception_of(write_reg(*m, 40007, 9)), 0);
        QCOMPARE(exception_of(write_reg(*m, 40006, 0x7C)), 0); // 19200 RTU
        QCOMPARE(read(*m, 5, 2), (QList<int>{0x7C, 9}));        // the registers at once
        QCOMPARE(m->address(), 5);                              // the line not yet
        QCOMPARE(m->baud(), 9600);
        m->power_cycle();
        QCOMPARE(m->address(), 9);
        QCOMPARE(m->baud(), 19200);
        QVERIFY(!m->ascii());
        write_reg(*m, 40006, 0x1B); // 9600, 8 bits, even, ASCII
        m->power_cycle();
        QCOMPARE(m->baud(), 9600);
        QVERIFY(m->ascii());
        write_reg(*m, 40006, 0x7F); // code 7 on a model that stops at 38400
        m->power_cycle();
        // The low three bits of 40006 choose the baud rate: 3 is 9600, 4 is 19200 and 7 is 115200.
        // A model that cannot go that fast falls back to its own highest rate, so the same 0x7F
        // gives 38400 on a 531 and 115200 on a 583.
        QCOMPARE(m->baud(), 38400);
        auto fast = make(QStringLiteral("583"));
        write_reg(*fast, 40006, 0x7F);
        fast->power_cycle();
        QCOMPARE(fast->baud(), 115200);
    }

    void power_up_states_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QList<int>>("writes"); // register, value, register, value, ...
        QTest::addColumn<int>("power_up_coil");  // cleared before the power cycle
        QTest::addColumn<int>("reg");
        QTest::addColumn<QList<int>>("expected"); // reg and the registers after it
        // The high byte of 40012 is the power-up pattern and moves into the high byte of 40010,
        // where the outputs are: 0xA50F gives 0xA500. The low byte is left out of it, and the
        // output that was on before does not survive.
        QTest::newRow("583 pattern in 40012 H") << "583" << QList<int>{40012, 0xA50F, 40010, 0x0100} << 35 << 40010
                                                << QList<int>{0xA500};
        QTest::newRow("581 four relays") << "581" << QList<int>{40012, 0xFF00} << 35 << 40010 << QList<int>{0x0F00};
        QTest::newRow("589 pattern in 40012 H") << "589" << QList<int>{40012, 0x5A00, 40010, 0xFF00} << 35 << 40010
                                                << QList<int>{0x5A00};
        QTest::newRow("551 power-up value") << "551" << QList<int>{40011, 2500, 40010, 100} << 11 << 40010
                                            << QList<int>{2500};
        // Each of the four outputs has its own power-up value, 40023 to 40026 feeding 40015 to
        // 40018. The 7 written to 40015 must be replaced by 1000.
        QTest::newRow("557 power-up values")
            << "557" << QList<int>{40023, 1000, 40024, 2000, 40025, 3000, 40026, 4000, 40015, 7} << 11 << 40015
            << QList<int>{1000, 2000, 3000, 4000};
        // 521: coil 3 (output 0 at power-up) set, coil 4 clear; output 1 on before.
        QTest::newRow("521 power-up states") << "521" << QList<int>{40019, 0x1402} << 14 << 40019 << QList<int>{0x1421};
    }
    void power_up_states()
    {
        QFETCH(QString, model);
        QFETCH(QList<int>, writes);
        QFETCH(int, power_up_coil);
        QFETCH(int, reg);
        QFETCH(QList<int>, expected);
        auto m = make(model);
        for (int i = 0; i + 1 < writes.size(); i += 2)
            QCOMPARE(exception_of(write_reg(*m, writes[i], writes[i + 1])), 0);
        // Clears the power-up event first, so that finding it set after the power cycle proves the
        // cycle raised it and not the creation of the module.
        write_coil(*m, power_up_coil, false);
        bool event = true;
        // coil_state() counts coils from 0, hence the subtraction. It returns whether it could
        // tell the state and stores the state itself through the pointer, so both have to be
        // tested. Starting the variable at true keeps a call that stores nothing from passing as
        // cleared.
        QVERIFY(m->coil_state(power_up_coil - 1, &event) && !event);
        m->power_cycle();
        QVERIFY(m->coil_state(power_up_coil - 1, &event) && event);
        // For the 521, 0x1402 was written: bits 12 and 10 are settings and bit 1 is output 1.
        // Afterwards it reads 0x1421: the settings remain, output 1 is off, output 0 is on because
        // bit 10 asks for it, and bit 5 is the power-up event of coil 14.
        QCOMPARE(read(*m, reg - 40001, static_cast<int>(expected.size())), expected);
    }

    void power_cycle_forgets_latches_and_watchdog_event()
    {
        auto d = make(QStringLiteral("583"), 1, 9600, false, false);
        // Advances in steps of 250 ms and not in one jump, because edges appear only between
        // successive ticks. After ten seconds each of the four inputs has risen and fallen at
        // least once, which fills both groups of latches.
        for (qint64 t = 0; t <= 10000; t += 250)
            d->tick(t);
        write_reg(*d, 40001, 0); // sync
        write_reg(*d, 40013, 2);
        write_coil(*d, 33, true);
        d->tick(10250);
        d->tick(12000); // silent master: the watchdog expires
        QCOMPARE(read1(*d, 40009) & 0xF00F, 0xF00F);
        QVERIFY(read1(*d, 40011) & 0x0200);
        d->power_cycle();
        // The mask leaves out bits 8 to 11, the live inputs, which show whatever the wiring gives
        // at that moment. The latches and the synchronised copies must all be 0.
        QCOMPARE(read1(*d, 40009) & 0xF0FF, 0);
        QCOMPARE(read1(*d, 40011), 0x0500); // enable kept, event gone, power-up set
    }

    // On the eight channel models the open flags lie in the high byte of 40010 and the readings
    // start at 40015, so channel 2 has bit 10 and register 40017. The 521 has its own places for
    // both.
    void open_inputs_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("status"); // register with the open flag
        QTest::addColumn<int>("flag");   // its bit
        QTest::addColumn<int>("reading");
        QTest::newRow("539 channel 2") << "539" << 2 << 40010 << 10 << 40017;
        QTest::newRow("527 channel 7") << "527" << 7 << 40010 << 15 << 40022;
        QTest::newRow("521") << "521" << 0 << 40019 << 3 << 40011;
    }
    // Builds the expected map from a copy of the old one and alters only the flag and the reading,
    // which then reads 32767. Comparing the full map catches side effects in registers nobody
    // thought of, and closing the input again must restore every value.
    void open_inputs()
    {
        QFETCH(QString, model);
        QFETCH(int, channel);
        QFETCH(int, status);
        QFETCH(int, flag);
        QFETCH(int, reading);
        auto m = make(model);
        const QList<int> before = read(*m, 0, m->size());
        QVERIFY(m->set_open(channel, true));
        QList<int> open = before;
        open[status - 40001] |= 1 << flag;
        open[reading - 40001] = 32767;
        if (model == "521") { // the float follows the integer reading
            // The two float registers are taken from the module itself, so this test makes no
            // statement about their content while the input is open; they are only kept from
            // failing the comparison.
            const QList<int> f = read(*m, 8, 2);
            open[8] = f[0];
            open[9] = f[1];
        }
        QCOMPARE(read(*m, 0, m->size()), open);
        QVERIFY(m->set_open(channel, false));
        QCOMPARE(read(*m, 0, m->size()), before);
        // Channels count from 0, so the channel count is the first number past the end. The 583
        // below has no analog channel at all, and set_open() must refuse both.
        QVERIFY(!m->set_open(m->model().channels, true));
        QVERIFY(!make(QStringLiteral("583"))->set_open(0, true));
    }

    void wired_inputs_count_and_latch()
    {
        // A frozen 587: only the wire moves input 0.
        auto c = make(QStringLiteral("587"));
        // The first call puts the wire at a known low level, so that the loop starts with a clean
        // rising edge. Five pulses then give exactly 5, with one rising and one falling edge each.
        QVERIFY(c->drive_input(0, false));
        for (int i = 0; i < 5; ++i) {
            c->drive_input(0, true);
            c->drive_input(0, false);
        }
        QCOMPARE(read1(*c, 40015), 5);
        QCOMPARE(read1(*c, 40012) & 0x0100, 0x0100); // rising latch of input 0
        QCOMPARE(read1(*c, 40013) & 0x0100, 0x0100); // falling latch
        c->tick(60000);
        QCOMPARE(read1(*c, 40015), 5); // the simulation does not move a wired input
        // Input 12 is one past the twelve of a 587, and the 557 has no digital inputs. Both calls
        // must return false.
        QVERIFY(!c->drive_input(12, true));
        QVERIFY(!make(QStringLiteral("557"))->drive_input(0, true));
    }

    void readings_move_unless_frozen()
    {
        auto moving = make(QStringLiteral("537"), 1, 9600, false, false);
        auto frozen = make(QStringLiteral("537"));
        const QList<int> m0 = read(*moving, 13, 9);
        // Nine registers from 40014: the temperature and the eight channel readings.
        const QList<int> f0 = read(*frozen, 13, 9);
        QCOMPARE(m0, f0); // both start from the values of time 0
        moving->tick(10000);
        frozen->tick(10000);
        QVERIFY(read(*moving, 13, 9) != m0);
        QCOMPARE(read(*frozen, 13, 9), f0);
        // A preset reading holds while the others move.
        QString error;
        // preset_register() counts from 0, so 14 is 40015. The value must hold through the next
        // tick although this module is not frozen.
        QVERIFY(moving->preset_register(14, 1234, &error));
        moving->tick(20000);
        QCOMPARE(read1(*moving, 40015), 1234);
        // A disabled channel reads 0.
        write_reg(*frozen, 40012, 0xFE);
        QCOMPARE(read1(*frozen, 40015), 0);
    }

    void universal_input_float_alarm_outputs()
    {
        auto m = make(QStringLiteral("521"));
        const QList<int> r = read(*m, 8, 4);
        // The float is spread over two registers with the low word first, 40009, and the high word
        // in 40010. memcpy then turns the 32 bits into a float, as reading them through a cast
        // pointer would break the aliasing rules.
        const uint32_t raw = (static_cast<uint32_t>(r[1]) << 16) | static_cast<uint32_t>(r[0]);
        float f = 0;
        std::memcpy(&f, &raw, sizeof f);
        QCOMPARE(qRound(f * 10), static_cast<int16_t>(r[2])); // Tc K: one decimal
        // High alarm ("Moment") once the reading passes the threshold.
        QString error;
        // The presets of 350, 200 and 100 lie above, between and below the two alarm thresholds.
        // Bit 6 of 40019 is the high alarm and bit 7 the low one. In the momentary mode going back
        // to 200 is enough to clear the flag.
        QVERIFY(m->preset_register(10, 350, &error));
        write_coil(*m, 6, true);
        QCOMPARE(read1(*m, 40019) & 0x00C0, 0x0040);
        QVERIFY(m->preset_register(10, 200, &error));
        QCOMPARE(read1(*m, 40019) & 0x00C0, 0);
        // "Latch" keeps the flag until the master clears coils 15 and 16.
        write_coil(*m, 5, false);
        QVERIFY(m->preset_register(10, 100, &error));
        QVERIFY(m->preset_register(10, 200, &error));
        QCOMPARE(read1(*m, 40019) & 0x00C0, 0x0080);
        QCOMPARE(exception_of(request(*m, bytes({15, 0, 14, 0, 2, 1, 0}))), 0);
        QCOMPARE(read1(*m, 40019) & 0x00C0, 0);
    }

    void digital_latches_counters_watchdog()
    {
        // Inputs toggle; edges set the latches, which Clear Latch clears.
        auto d = make(QStringLiteral("583"), 1, 9600, false, false);
        for (qint64 t = 0; t <= 10000; t += 250)
            d->tick(t);
        QCOMPARE(read1(*d, 40009) & 0xF00F, 0xF00F);
        // Clears coils 5 to 12 with one request. They cover bits 12 to 15 and 0 to 3 of 40009,
        // thus both groups of latches at once.
        request(*d, bytes({15, 0, 4, 0, 8, 1, 0}));
        QCOMPARE(read1(*d, 40009) & 0xF00F, 0);

        // Counters count rising edges of enabled inputs; reset on read (coil 4) for counter 0.
        auto c = make(QStringLiteral("587"), 1, 9600, false, false);
        write_coil(*c, 10, false); // counter 1 disabled
        write_coil(*c, 4, true);
        for (qint64 t = 0; t <= 10000; t += 250)
            c->tick(t);
        // This one read returns the count of counter 0 and also resets it, since coil 4 asks for a
        // reset on read. The values are kept in a list for that reason: reading again, as is done
        // below, has to give 0. Counter 1 was disabled and stays at 0 throughout.
        const QList<int> counts = read(*c, 14, 2);
        QVERIFY(counts[0] >= 8);
        QCOMPARE(counts[1], 0);
        QCOMPARE(read1(*c, 40015), 0);
        QVERIFY(read1(*c, 40016) == 0);
        // Enabling counter 1 again must let it count from here, which shows that it was stopped
        // and not broken. Time continues from 10250 because the module has already been ticked to
        // 10000.
        write_coil(*c, 10, true);
        for (qint64 t = 10250; t <= 20000; t += 250)
            c->tick(t);
        QVERIFY(read1(*c, 40016) > 0);
        // Reset writes zeros with function 16.
        QCOMPARE(exception_of(request(*c, bytes({16, 0, 14, 0, 8, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))),
                 0);
        QCOMPARE(read(*c, 14, 8), QList<int>(8, 0));

        // Watchdog: timer 2 (1 s), enabled; silence past it raises the event
        // and puts the safe pattern on the outputs.
        auto w = make(QStringLiteral("583"));
        // The low byte of 40012 is the pattern for an expired watchdog and the high byte the one
        // for power-up. They differ on purpose: 0xF005 must put 0x0500 into 40010, and 0xF000
        // would mean that the wrong half was taken.
        write_reg(*w, 40012, 0xF005);
        write_reg(*w, 40013, 2);
        w->tick(0);
        write_coil(*w, 33, true);
        w->tick(250);
        // Any request restarts the watchdog, here at 800 ms. At 1500 only 700 ms have passed and
        // the event must be absent, although the coil was written long before; at 2000 it is 1200
        // ms, past the limit of 1 s.
        request(*w, bytes({4, 0, 0, 0, 1}), false, 800);
        w->tick(1500);
        QCOMPARE(read1(*w, 40011) & 0x0200, 0);
        w->tick(2000);
        QCOMPARE(read1(*w, 40011) & 0x0200, 0x0200);
        QCOMPARE(read1(*w, 40010), 0x0500);
    }

    void outputs_read_back()
    {
        auto m = make(QStringLiteral("551"));
        write_reg(*m, 40010, 2500);
        QCOMPARE(read1(*m, 40014), 2500);
        // With a slew rate the read-back follows at its pace: code 5 = 1 V/s.
        auto s = make(QStringLiteral("551"), 1, 9600, false, false);
        // Sets the clock to 1000 before the output is written, so the ramp has a known start. One
        // second later it has climbed 1000 of the 4000; at 6000 five seconds would allow 5000, but
        // the read-back must stop at the value written.
        s->tick(1000);
        write_reg(*s, 40016, 0x0500);
        write_reg(*s, 40010, 4000);
        s->tick(2000);
        QCOMPARE(read1(*s, 40014), 1000);
        s->tick(6000);
        QCOMPARE(read1(*s, 40014), 4000);
    }

    void frames_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("expected"); // hex of each good ADU, or "!" + error
        // An empty chunk stands for a silence that the event loop does not see at once.
        const QByteArray read = rtu_encode(bytes({1, 4, 0, 0, 0, 7}));
        const QByteArray write16 = rtu_encode(bytes({1, 16, 0, 3, 0, 2, 4, 0x42, 0x41, 0x44, 0x43}));
        // Works on a copy, because the intact frame is still needed in other rows. Index 7 is the
        // last checksum byte of this eight byte frame, and flipping one bit of it is enough.
        QByteArray broken = read;
        broken[7] = static_cast<char>(broken[7] ^ 1);
        QTest::newRow("whole") << QList<QByteArray>{read} << QStringList{"010400000007"};
        QTest::newRow("in pieces") << QList<QByteArray>{read.left(3), read.mid(3)} << QStringList{"010400000007"};
        // No silence separates these two frames, so the assembler must find the end of the first
        // from its function and byte count.
        QTest::newRow("back to back")
            << QList<QByteArray>{write16 + read} << QStringList{"0110000300020442414443", "010400000007"};
        QTest::newRow("bad CRC") << QList<QByteArray>{broken} << QStringList{"!bad CRC"};
        QTest::newRow("short") << QList<QByteArray>{bytes({1, 4})} << QStringList{"!short frame"};
        // The length of a function 43 request is not known to the assembler, so the silence after
        // it is what ends the frame. The checksum still decides whether it is good.
        QTest::newRow("unknown function by silence")
            << QList<QByteArray>{rtu_encode(bytes({1, 43, 14, 1, 0}))} << QStringList{"012b0e0100"};
        QTest::newRow("ascii") << QList<QByteArray>{":010300000001FB\r\n"} << QStringList{"010300000001"};
        QTest::newRow("ascii lower case") << QList<QByteArray>{":010300000001fb\r\n"} << QStringList{"010300000001"};
        QTest::newRow("ascii bad LRC") << QList<QByteArray>{":010300000001FC\r\n"} << QStringList{"!bad LRC"};
        QTest::newRow("ascii without CR") << QList<QByteArray>{":010300000001FB\n"} << QStringList{"!ASCII frame without CR LF"};
        QTest::newRow("junk then ascii")
            << QList<QByteArray>{bytes({0x55, 0x66}) + ":010300000001FB\r\n"} << QStringList{"!short frame", "010300000001"};
        QTest::newRow("oversized") << QList<QByteArray>{QByteArray(300, '\x01')} << QStringList{"!oversized frame"};
        // The colon opens an ASCII frame, and the first RTU byte, 0x01, is no hexadecimal digit.
        // The ASCII part is reported as broken, and that byte must be kept as the start of the RTU
        // frame; swallowing it would lose a good request.
        QTest::newRow("stray colon before rtu")
            << QList<QByteArray>{":0" + read} << QStringList{"!broken ASCII frame", "010400000007"};
        QTest::newRow("junk, busy silence, frame")
            << QList<QByteArray>{bytes({0x49, 0x5C, ':', 'G', 0x11}), QByteArray(), read}
            << QStringList{"!short frame", "!broken ASCII frame", "!short frame", "010400000007"};
        QTest::newRow("ascii restarted by a colon")
            << QList<QByteArray>{":0103:010300000001FB\r\n"} << QStringList{"!broken ASCII frame", "010300000001"};
    }
    void frames()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, expected);
        QStringList got;
        // The callback writes into got by reference, so got has to be declared first: it is then
        // destroyed after the assembler.
        FrameAssembler a([&got](const Frame &f) {
            got << (f.error.isEmpty() ? QString::fromLatin1(f.adu.toHex()) : QLatin1Char('!') + f.error);
        });
        a.set_gap_ms(50); // wide enough for a busy machine between the chunks
        for (const QByteArray &c : chunks) {
            // msleep blocks the thread, so no timer can fire during these 80 ms and the assembler
            // can notice the silence only from the time of the next feed(). A qWait here would let
            // the event loop handle it and test another path.
            if (c.isEmpty())
                QThread::msleep(80); // silence while the event loop is busy elsewhere
            a.feed(c);
            QTest::qWait(1);
        }
        // Retries because the last frame of some rows is complete only after the gap of 50 ms,
        // when the timer has run in the event loop.
        QTRY_COMPARE(got, expected);
    }

    // On a serial line a frame starts after a silence of 3.5 characters: one
    // that begins right after our own reply runs into it and is dropped at
    // the next silence. After the silence the same frame is taken; ASCII
    // frames have no such rule.
    void frame_right_after_our_reply_is_dropped()
    {
        const QByteArray read = rtu_encode(bytes({1, 4, 0, 0, 0, 7}));
        QStringList got;
        FrameAssembler a([&got](const Frame &f) {
            got << (f.error.isEmpty() ? QString::fromLatin1(f.adu.toHex()) : QLatin1Char('!') + f.error);
        });
        // The same gap is the silence required after a reply. Too small a value would let a slow
        // machine exceed it between line_sent() and feed(), and the frame would then be accepted
        // instead of dropped.
        a.set_gap_ms(300); // far longer than a busy machine takes between two calls
        a.line_sent();
        a.feed(read);
        QTRY_COMPARE(got, QStringList{"!no silence of 3.5 characters before the frame"});
        a.line_sent();
        a.feed(":010300000001FB\r\n");
        // No waiting is needed here: the closing CR LF completes the frame inside feed(). The
        // checks after RTU data can do the same only when the silence has been kept.
        QCOMPARE(got.last(), QString("010300000001"));
        a.line_sent();
        QElapsedTimer sent;
        sent.start();
        // Waits until the full gap has passed since line_sent(), measured with its own clock,
        // before the same RTU frame is sent again.
        QVERIFY(QTest::qWaitFor([&] { return sent.hasExpired(300); }));
        a.feed(read);
        QCOMPARE(got.last(), QString("010400000007"));
    }

    // Drivers on one line: a 0 from any of them wins, the UART reads the result.
    void line_reading_data()
    {
        QTest::addColumn<QList<int>>("starts"); // in sixteenths of a bit
        QTest::addColumn<QList<QByteArray>>("sent");
        QTest::addColumn<QByteArray>("read");
        const QByteArray reply = rtu_encode(bytes({5, 4, 2, 0x12, 0x34}));
        QTest::newRow("one driver") << QList<int>{0} << QList<QByteArray>{reply} << reply;
        QTest::newRow("two alike at once") << QList<int>{0, 0} << QList<QByteArray>{reply, reply} << reply;
        // Both drivers send in step, so each bit is the AND of the two: 0x3C and 0x0F give 0x0C,
        // and 0xFF with 0x81 gives 0x81.
        QTest::newRow("at once: the AND of the bytes")
            << QList<int>{0, 0} << QList<QByteArray>{bytes({0x3C, 0xFF}), bytes({0x0F, 0x81})} << bytes({0x0C, 0x81});
        // The first entry starts 176 sixteenths, or 11 bits, after the second one, by which time
        // that character is over. The bytes must come out by time and not by their order in the
        // list: 0x55, then 0xAA.
        QTest::newRow("one after the other") << QList<int>{176, 0} << QList<QByteArray>{bytes({0xAA}), bytes({0x55})}
                                             << bytes({0x55, 0xAA});
        // The second start bit (3.5 bits late) falls on data bit 2 of the first character.
        QTest::newRow("a start bit in the data") << QList<int>{0, 56} << QList<QByteArray>{bytes({0xFF}), bytes({0xFF})}
                                                 << bytes({0xFB});
        // The second character holds the line at 0 past the first one's stop bit.
        QTest::newRow("no stop bit: read as 0") << QList<int>{0, 80}
                                                << QList<QByteArray>{bytes({0xFF}), bytes({0x00})} << bytes({0x00});
    }
    void line_reading()
    {
        QFETCH(QList<int>, starts);
        QFETCH(QList<QByteArray>, sent);
        QFETCH(QByteArray, read);
        std::vector<Transmission> line;
        for (qsizetype i = 0; i < sent.size(); ++i)
            line.push_back({starts[i], sent[i]});
        // The full name is needed because this slot is itself called line_reading and would be
        // found first. Hex text makes a failed comparison readable.
        QCOMPARE(relvo::sim::line_reading(line).toHex(' '), read.toHex(' '));
    }

    // Fixed frames with known checksums, so that an error shared by encoder and decoder cannot
    // hide. The LRC is the negated sum of the bytes: 1 + 3 + 1 is 5, and -5 is 0xFB. With the
    // second argument true the check is made wrong in a repeatable way: 0xCD becomes 0x32 and 0xFB
    // becomes 0xFC.
    void check_values()
    {
        QCOMPARE(rtu_encode(bytes({1, 3, 0, 0, 0, 10})), bytes({1, 3, 0, 0, 0, 10, 0xC5, 0xCD}));
        QCOMPARE(rtu_encode(bytes({1, 3, 0, 0, 0, 10}), true), bytes({1, 3, 0, 0, 0, 10, 0xC5, 0x32}));
        QCOMPARE(ascii_encode(bytes({1, 3, 0, 0, 0, 1})), QByteArray(":010300000001FB\r\n"));
        QCOMPARE(ascii_encode(bytes({1, 3, 0, 0, 0, 1}), true), QByteArray(":010300000001FC\r\n"));
    }

    // A row with text in the error column must be refused with a message that contains it, so a
    // short fragment is enough and the rest of the wording may change. The row without error text
    // is checked in detail by the test itself.
    void command_line_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error"); // empty: accepted
        const QString pty = QStringLiteral("--pty=/tmp/x");
        QTest::newRow("full") << QStringList{pty, "--module", "531@31", "--module=521@21:19200",
                                             "--module", "551@51:ascii", "--set", "31:40010=0x0105",
                                             "--set", "21:40015=-150", "--coil", "31:9=1", "--fault",
                                             "51:split:200", "--fault", "51:delay:50", "--static",
                                             "--tcp", "127.0.0.1:0", "--gateway", "950,addr=7",
                                             "--gateway", "595,mac=02-00-AB-12-34-56", "--log",
                                             "--module", "587@87:offset=4", "--module", "583@2", "--wire", "2:17=87:0",
                                             "--open", "31:3", "--control", "127.0.0.1:0", "--setup", "0"}
                              << QString();
        QTest::newRow("nothing") << QStringList{} << "nothing to simulate";
        QTest::newRow("no module") << QStringList{pty} << "no module";
        QTest::newRow("unknown model") << QStringList{pty, "--module", "599@1"} << "unknown model";
        QTest::newRow("address 0") << QStringList{pty, "--module", "531@0"} << "1 to 247";
        QTest::newRow("too fast") << QStringList{pty, "--module", "531@1:57600"} << "38400 baud at most";
        QTest::newRow("odd baud") << QStringList{pty, "--module", "583@1:1000"} << "baud rates";
        QTest::newRow("preset, no such model at the address")
            << QStringList{pty, "--module", "583@1", "--module", "531@1", "--set", "589@1:40010=1"}
            << "no module at address 589@1";
        QTest::newRow("fault, unknown model") << QStringList{pty, "--module", "583@1", "--fault", "599@1:silent"}
                                              << "unknown model \"599\"";
        // A bare address means the first module given there, here the 583, even though the 531 at
        // the same address does have input 0. The form MODEL@ADDRESS is needed to reach the second
        // one.
        QTest::newRow("open, the other model lacks it")
            << QStringList{pty, "--module", "583@5", "--module", "531@5", "--open", "5:0"} << "583 at address 5 has no analog";
        QTest::newRow("preset, no module") << QStringList{pty, "--module", "583@1", "--set", "2:40001=1"}
                                           << "no module at address 2";
        QTest::newRow("preset, bad register") << QStringList{pty, "--module", "583@1", "--set", "1:30001=1"}
                                              << "REGISTER";
        QTest::newRow("preset outside the map") << QStringList{pty, "--module", "583@1", "--set", "1:40014=1"}
                                                << "registers 40001 to 40013";
        QTest::newRow("coil the model lacks") << QStringList{pty, "--module", "531@1", "--coil", "1:17=1"}
                                              << "coils 1 to 16";
        QTest::newRow("bad fault") << QStringList{pty, "--module", "583@1", "--fault", "1:loud"} << "silent|";
        QTest::newRow("delay without ms") << QStringList{pty, "--module", "583@1", "--fault", "1:delay"}
                                          << "silent|";
        QTest::newRow("bad endpoint") << QStringList{"--tcp", "localhost", "--module", "583@1"} << "HOST:PORT";
        QTest::newRow("bad mac") << QStringList{"--gateway", "950,mac=1-2"} << "MAC address";
        QTest::newRow("unknown option") << QStringList{pty, "--module", "583@1", "--fast"} << "unknown option";
        QTest::newRow("offset of a 583") << QStringList{pty, "--module", "583@1:offset=4"} << "only the 587";
        QTest::newRow("offset past the range") << QStringList{pty, "--module", "587@1:offset=65515"} << "0 to 65514";
        QTest::newRow("wire from a coil the 531 lacks") << QStringList{pty, "--module", "531@1", "--module", "587@2",
                                                                       "--wire", "1:17=2:0"}
                                                        << "has no coil 17";
        QTest::newRow("wire to a model without inputs") << QStringList{pty, "--module", "583@1", "--module", "557@2",
                                                                       "--wire", "1:17=2:0"}
                                                        << "has no digital input 0";
        QTest::newRow("wire to nowhere") << QStringList{pty, "--module", "583@1", "--wire", "1:17=3:0"}
                                         << "no module at address 3";
        QTest::newRow("open channel 4 of a 531") << QStringList{pty, "--module", "531@1", "--open", "1:4"}
                                                 << "has no analog input 4";
        QTest::newRow("setup fault of a 950") << QStringList{"--gateway", "950,setup=refused"} << "595's setup fault";
        QTest::newRow("unknown discovery fault") << QStringList{"--gateway", "595,discovery=late"} << "short, garbled";
        QTest::newRow("two gateways at one address")
            << QStringList{"--gateway", "950,ip=127.0.0.9", "--gateway", "595,ip=127.0.0.9"} << "two gateways";
        QTest::newRow("gateway off loopback") << QStringList{"--gateway", "950,ip=10.0.0.1"} << "loopback";
        QTest::newRow("power cycle without --control") << QStringList{"--power-cycle"} << "needs --control";
        QTest::newRow("value to a switch") << QStringList{pty, "--module", "531@1", "--static=1"} << "Unexpected value";
        QTest::newRow("no value") << QStringList{pty, "--module"} << "--module";
        QTest::newRow("single-dash word") << QStringList{"-pty", "/tmp/x", "--module", "531@1"} << "unknown option";
        QTest::newRow("unknown letter") << QStringList{pty, "--module", "531@1", "-x"} << "unknown option \"-x\"";
        QTest::newRow("double dash") << QStringList{pty, "--module", "531@1", "--"} << "unknown option \"--\"";
        QTest::newRow("stray argument") << QStringList{pty, "--module", "531@1", "531@2"} << "unknown option \"531@2\"";
        // The address of --power-cycle is optional and is taken only after an equals sign. A
        // separate argument is never read as its value, so the 5 stands alone and is refused.
        QTest::newRow("power cycle address as the next argument")
            << QStringList{"--control", "127.0.0.1:1", "--power-cycle", "5"} << "unknown option \"5\"";
        QTest::newRow("power cycle of 248") << QStringList{"--control", "127.0.0.1:1", "--power-cycle=248"} << "1 to 247";
        QTest::newRow("power cycle, empty address") << QStringList{"--control", "127.0.0.1:1", "--power-cycle="}
                                                    << "1 to 247";
    }
    // Every form the command line takes, each row with what it parses to.
    void accepted_command_lines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("parsed");
        const QStringList bus{"--pty", "/tmp/x", "--module", "531@1"};
        const QStringList control{"--control", "127.0.0.1:7000"};
        QTest::newRow("value after =") << QStringList{"--pty=/tmp/x", "--module=531@1"} << "pty=/tmp/x 531@1:9600:rtu";
        QTest::newRow("value as the next argument") << bus << "pty=/tmp/x 531@1:9600:rtu";
        // An option that needs a value takes the next argument whatever it looks like, so --log
        // becomes the link name here. The preset of -150 is stored as 16 bits: 65536 - 150 is
        // 65386.
        QTest::newRow("value that starts with a dash")
            << QStringList{"--pty", "--log", "--module", "531@1", "--set", "1:40015=-150"}
            << "pty=--log 531@1:9600:rtu set 1:40015=65386";
        QTest::newRow("modules in the order given")
            << QStringList{"--pty=/x", "--module", "583@2", "--module", "531@1:19200:ascii"}
            << "pty=/x 583@2:9600:rtu 531@1:19200:ascii";
        QTest::newRow("module parts in any order") << QStringList{"--pty=/x", "--module", "587@87:offset=4:ascii:19200"}
                                                   << "587@87:19200:ascii:offset=4";
        QTest::newRow("a later part wins") << QStringList{"--pty=/x", "--module", "531@1:rtu:ascii:19200:9600"}
                                           << "531@1:9600:ascii";
        QTest::newRow("capitals and hexadecimal") << QStringList{"--pty=/x", "--module", "539P@0x28:ASCII"}
                                                  << "539p@40:9600:ascii";
        QTest::newRow("the last --pty wins") << QStringList{"--pty", "/a", "--pty=/b", "--module", "531@1"} << "pty=/b";
        QTest::newRow("--set and --coil in the order given")
            << bus + QStringList{"--coil", "1:9=1", "--set=1:40010=0x10"} << "coil 1:9=1 set 1:40010=16";
        QTest::newRow("serial at a baud rate") << QStringList{"--serial", "/dev/ttyS0:19200", "--module", "531@1:19200"}
                                               << "serial=/dev/ttyS0:19200";
        // The last colon separates a baud rate only if a rate follows it. Here 1.0 follows, so the
        // whole text is the path and the rate stays at 9600.
        QTest::newRow("serial path with a colon")
            << QStringList{"--serial=/dev/serial/by-path/pci-0:1.0", "--module", "531@1"}
            << "serial=/dev/serial/by-path/pci-0:1.0:9600";
        QTest::newRow("tcp and tcp-rtu") << QStringList{"--tcp=127.0.0.1:0", "--tcp-rtu", "127.0.0.1:1502", "--module",
                                                        "531@1"}
                                         << "tcp=127.0.0.1:0 tcp-rtu=127.0.0.1:1502";
        // Without a number a split waits 100 ms and an exception uses code 4. The delay has no
        // such default and must be given, in decimal or hexadecimal.
        QTest::newRow("faults combined") << bus + QStringList{"--fault", "1:split", "--fault=1:exception", "--fault",
                                                              "1:delay:0x10", "--fault", "1:silent"}
                                         << "fault 1:split 100 fault 1:exception 4 fault 1:delay 16 fault 1:silent";
        QTest::newRow("wires and open inputs")
            << QStringList{"--pty=/x", "--module", "583@2", "--module", "587@87", "--module", "539@3", "--wire",
                           "2:17=87:0", "--wire=2:18=87:11", "--open", "3:7"}
            << "wire 2:17=87:0 wire 2:18=87:11 open 3:7";
        QTest::newRow("two modules at one address")
            << QStringList{"--pty=/x", "--module", "531@5", "--module", "583@5", "--module", "531@5"}
            << "531@5:9600:rtu 583@5:9600:rtu 531@5:9600:rtu";
        QTest::newRow("one model at an address named")
            << QStringList{"--pty=/x", "--module", "531@5", "--module", "583@5", "--fault", "583@5:delay:30", "--set",
                           "531@5:40008=2", "--coil=583@0x5:17=1", "--open", "531@5:3", "--wire", "583@5:17=583@5:0"}
            << "set 531@5:40008=2 coil 583@5:17=1 fault 583@5:delay 30 wire 583@5:17=583@5:0 open 531@5:3";
        QTest::newRow("gateways in their places")
            << QStringList{"--gateway", "950,name=BOILER", "--gateway=595,setup=short:3,discovery=garbled"}
            << "950@127.0.0.2 595@127.0.0.3";
        QTest::newRow("setup port") << QStringList{"--gateway", "595", "--setup", "0", "--setup-log", "/tmp/s"}
                                    << "setup=0 setup-log=/tmp/s";
        QTest::newRow("setup at an address too") << QStringList{"--gateway", "595", "--setup=127.0.0.1:9000"}
                                                 << "setup=9000 127.0.0.1:9000";
        QTest::newRow("switches") << bus + QStringList{"--static", "--log"} << "static log";
        QTest::newRow("power cycle of every module") << control + QStringList{"--power-cycle"}
                                                     << "control=127.0.0.1:7000 power-cycle=0";
        QTest::newRow("power cycle, then a switch") << control + QStringList{"--power-cycle", "--log"}
                                                    << "log control=127.0.0.1:7000 power-cycle=0";
        QTest::newRow("power cycle of one address") << QStringList{"--power-cycle=5"} + control << "power-cycle=5";
        QTest::newRow("--pty takes --power-cycle as its link")
            << QStringList{"--pty", "--power-cycle", "--module", "531@1"} << "pty=--power-cycle 531@1";
        QTest::newRow("help before anything else") << QStringList{"--help", "--static"} << "help";
        QTest::newRow("-h") << QStringList{"-h"} << "help";
        QTest::newRow("version") << QStringList{"--version"} << "version";
    }
    // Turns the parsed options into one line of text in a fixed order, so a row can state what it
    // expects as a readable string. The order is that of the code below, not of the command line,
    // except within each list of modules, presets, faults and the like. A new option needs its own
    // piece here before rows can test it.
    void accepted_command_lines()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, parsed);
        Options o;
        QString why;
        QVERIFY2(parse_options(args, &o, &why), qPrintable(why));
        QStringList d;
        // Dereferences the optional without a test, so it may be called only after the caller has
        // found a value in it.
        const auto ep = [](const std::optional<Endpoint> &e) {
            return QStringLiteral("%1:%2").arg(e->host.toString()).arg(e->port);
        };
        if (o.help)
            d << "help";
        if (o.version)
            d << "version";
        if (!o.pty_link.isEmpty())
            d << "pty=" + o.pty_link;
        if (!o.serial_path.isEmpty())
            d << QStringLiteral("serial=%1:%2").arg(o.serial_path).arg(o.serial_baud);
        if (o.tcp)
            d << "tcp=" + ep(o.tcp);
        if (o.tcp_rtu)
            d << "tcp-rtu=" + ep(o.tcp_rtu);
        for (const ModuleSpec &m : o.modules)
            d << QStringLiteral("%1@%2:%3:%4%5")
                     .arg(m.model.name)
                     .arg(m.address)
                     .arg(m.baud)
                     .arg(m.ascii ? "ascii" : "rtu")
                     .arg(m.offset ? QStringLiteral(":offset=%1").arg(m.offset) : QString());
        // Presets of coils and registers share one list, which keeps the order in which they were
        // given. The index counts from 0 for both, so coils get 1 added and registers 40001.
        for (const PresetSpec &p : o.presets)
            d << (p.coil ? QStringLiteral("coil %1:%2=%3").arg(p.target.text()).arg(p.index + 1).arg(p.value)
                         : QStringLiteral("set %1:%2=%3").arg(p.target.text()).arg(40001 + p.index).arg(p.value));
        for (const FaultSpec &f : o.faults) {
            // The first property found names the fault and the delay is what remains when none of
            // the others is set. A split is recognised by a gap of 0 or more, as 0 is a valid gap;
            // testing it for non-zero would report that case as a delay.
            const Fault &k = f.fault;
            d << QStringLiteral("fault %1:%2")
                     .arg(f.target.text())
                     .arg(k.silent            ? QStringLiteral("silent")
                          : k.bad_check       ? QStringLiteral("bad-check")
                          : k.split_gap_ms >= 0 ? QStringLiteral("split %1").arg(k.split_gap_ms)
                          : k.exception_code  ? QStringLiteral("exception %1").arg(k.exception_code)
                                              : QStringLiteral("delay %1").arg(k.delay_ms));
        }
        for (const WireSpec &w : o.wires)
            d << QStringLiteral("wire %1:%2=%3:%4").arg(w.from.text()).arg(w.coil + 1).arg(w.to.text()).arg(w.input);
        for (const OpenSpec &op : o.opens)
            d << QStringLiteral("open %1:%2").arg(op.target.text()).arg(op.channel);
        for (const GatewaySpec &g : o.gateways)
            d << QStringLiteral("%1@%2").arg(g.kind == GatewaySpec::Web ? "950" : "595", g.ip.toString());
        if (!o.gateways.isEmpty())
            d << QStringLiteral("setup=%1").arg(o.setup_port);
        if (o.setup_also)
            d << ep(o.setup_also);
        if (!o.setup_log.isEmpty())
            d << "setup-log=" + o.setup_log;
        if (o.frozen)
            d << "static";
        if (o.log)
            d << "log";
        if (o.control)
            d << "control=" + ep(o.control);
        // Tests for presence and not for the value: 0 is a real request that stands for every
        // module.
        if (o.power_cycle)
            d << QStringLiteral("power-cycle=%1").arg(*o.power_cycle);
        const QString got = d.join(QLatin1Char(' '));
        // Only a part has to match, so a row can leave out what it does not care about. The price
        // is that unexpected extra options in the result go unnoticed.
        QVERIFY2(got.contains(parsed), qPrintable(got));
    }

    void command_line()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        Options o;
        QString why;
        const bool ok = parse_options(args, &o, &why);
        // Everything in this branch belongs to the single row named full: five modules, their
        // order and their values. Another accepted command line added to that table would fail
        // here and belongs in the accepted_command_lines table instead.
        if (error.isEmpty()) {
            QVERIFY2(ok, qPrintable(why));
            QCOMPARE(o.modules.size(), 5);
            QCOMPARE(o.modules[1].baud, 19200);
            QCOMPARE(o.modules[3].offset, 4);
            QCOMPARE(o.wires[0].coil, 16);
            QCOMPARE(o.wires[0].to.address, 87);
            QCOMPARE(o.opens[0].channel, 3);
            QCOMPARE(o.setup_port, 0);
            QCOMPARE(o.gateways[1].ip, QHostAddress("127.0.0.3"));
            QVERIFY(o.modules[2].ascii);
            // The -150 of the second --set becomes 0xFF6A in 16 bits. The entry after it is the
            // --coil option, where coil 9 is kept as index 8.
            QCOMPARE(o.presets[1].value, 0xFF6A);
            QCOMPARE(o.presets[2].index, 8);
            QCOMPARE(o.faults[0].fault.split_gap_ms, 200);
            QCOMPARE(o.gateways[1].mac, QByteArray::fromHex("0200AB123456"));
            // Byte 14 of the discovery reply carries the module address given with addr=7, which
            // shows that the option reaches the bytes sent and not just the parsed structure.
            QCOMPARE(static_cast<int>(discovery_reply(o.gateways[0]).at(14)), 7);
        } else {
            QVERIFY(!ok);
            QVERIFY2(why.contains(error), qPrintable(why));
        }
    }
};

// A main function without a GUI still provides the event loop that the timed frame tests depend
// on. The moc output is included below because the class with Q_OBJECT is defined in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TstSimModule)
#include "tst_sim_module.moc"
