// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue on its own: lookups, the soundness of every model's tables,
// decoding, encoding and its refusals, write plans, reads and commands, the
// snapshot file's round trip and refusals, diff, and the generated document.

#include "catalogue/document.h"
#include "catalogue/plan.h"
#include "catalogue/snapshot.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <QtTest>

using namespace relvo::catalogue;

namespace {

// "40011=6; 40015=-250; 40012=0x0F" over every register of the model's Read
// (with the counters) at 0.
Registers registers(const Model &m, const QString &text)
{
    Registers out;
    // The counters are included for models that have them, so a test that needs a read without
    // counters has to build its registers itself.
    for (const ReadBlock &b : m.reads + (m.counter_read ? QList<ReadBlock>{*m.counter_read} : QList<ReadBlock>{}))
        for (int r = b.first; r < b.first + b.count; ++r)
            out.insert(r, 0);
    for (const QString &item : text.split(u';', Qt::SkipEmptyParts)) {
        // good() leaves a blank after its last semicolon when nothing is added; SkipEmptyParts
        // does not drop a part made of spaces.
        if (item.trimmed().isEmpty())
            continue;
        const QString value = item.section(u'=', 1).trimmed();
        const int v = value.startsWith("0x") ? value.mid(2).toInt(nullptr, 16) : value.toInt();
        // Registers hold unsigned 16-bit words, so a negative number is stored as its two's
        // complement: -250 becomes 65286. An item given twice keeps the later value.
        out.insert(item.section(u'=', 0, 0).trimmed().toInt(), v < 0 ? v + 65536 : v);
    }
    return out;
}

// A module that can be written back as read: name ABCD, RTU 9600 8 n, address 5.
Registers good(const Model &m, const QString &more = {})
{
    // The additions come last, so they win over the defaults: "40006=0x13" replaces the 0x7B. The
    // name is stored low byte first, which is why AB is 0x4241.
    return registers(m, "40004=0x4241; 40005=0x4443; 40006=0x7B; 40007=5; " + more);
}

// A JSON value or object from its text: "\"Tc K\"", "12.5", "true", "{...}".
QJsonValue json(const QString &text)
{
    // QJsonDocument is given an array or object here because a bare value is not accepted by every
    // parser version; the text is wrapped in brackets and the single element taken out again.
    return QJsonDocument::fromJson(("[" + text + "]").toUtf8()).array().at(0);
}

Settings settings_of(const QString &object)
{
    Settings out;
    const QJsonObject o = json(object).toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

QString compact(const QJsonValue &v)
{
    // Must come before the wrapping below: inside an array an undefined value turns into null, and
    // differences() needs to tell a missing setting from a null one.
    if (v.isUndefined())
        return "undefined";
    // The value is written as a one-element array and the brackets are cut off: "[12.5]" is 6
    // bytes, of which the middle 4 remain.
    const QByteArray text = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// "06 0005 007B": function, address and values in hex; "to all" for a broadcast.
QString request_text(const ModbusRequest &r)
{
    QString s = QString("%1 %2").arg(r.function, 2, 16, QChar('0')).arg(r.address, 4, 16, QChar('0'));
    // A read carries a count and no values; for other functions the count is left out and each
    // value is printed as four digits, coils included.
    if (r.function == 4)
        s += QString(" %1").arg(r.count, 4, 16, QChar('0'));
    for (int v : r.values)
        s += QString(" %1").arg(v, 4, 16, QChar('0'));
    // Upper case is applied before the suffix is added, so the expected texts have capital hex
    // digits and a lower-case "to all".
    return s.toUpper() + (r.broadcast ? " to all" : "");
}

QStringList requests_text(const QList<ModbusRequest> &requests)
{
    QStringList out;
    for (const ModbusRequest &r : requests)
        out << request_text(r);
    return out;
}

void check_refusal(const QString &error, const QString &expected)
{
    // Compares a part of the message, so rows can quote only what matters. A failure here returns
    // from this helper alone: the calling test is marked failed but runs on.
    QVERIFY2(error.contains(expected), qPrintable(QString("\"%1\" does not say \"%2\"").arg(error, expected)));
}

// The value of an item decoded from registers: settings and calibration by
// decode, live values with their scaling.
std::pair<QJsonValue, QString> decoded(const Model &m, const QString &name, const Registers &r)
{
    // Live values are searched first because decode_live supplies both the scaled value and the
    // unit that goes with the current input type.
    for (const LiveValue &v : decode_live(m, r))
        if (v.item->name == name)
            return {v.value, v.unit};
    const Item *item = m.item(name);
    // A misspelt name in a data row is a mistake in the test itself, so the whole program stops
    // instead of reporting a failed comparison.
    if (!item)
        qFatal("no item %s", qPrintable(name));
    return {decode(m, *item, r).value(), unit_of(m, *item, {}, r)};
}

} // namespace

// Most tests are table driven: Qt Test calls the slot ending in _data first, then runs the slot of
// the same name once for each row, with QFETCH picking the columns by name. A refusal column holds
// part of the expected error, and the test checks that the call failed before reading it.
class TstCatalogue : public QObject {
    Q_OBJECT

private slots:
    void lookups()
    {
        // Has to change whenever a model is added to or removed from the catalogue.
        QCOMPARE(models().size(), 16);
        // Both sides are pointers, so this asks for the same table entry and not just equal
        // contents. Lookup by model name ignores the case of the letter.
        QCOMPARE(find_model("539P"), find_model("539p"));
        QCOMPARE(find_model("539p")->page, QString("frm_539p"));
        QVERIFY(!find_model("999"));
        QVERIFY(!find_model(""));
        QCOMPARE(find_by_factory_name("M531"), find_model("531"));
        QCOMPARE(find_by_factory_name("539P"), find_model("539p"));
        // Unlike find_model, the lookup by factory name is strict about case: M531 is found above,
        // m531 is not.
        QVERIFY(!find_by_factory_name("m531"));
        QVERIFY(!find_by_factory_name("M999"));
    }

    // What every table must be, whatever the model.
    void tables_data()
    {
        // One row per model, named after it, so a failure shows which table is wrong and a new
        // model is covered without a new row.
        QTest::addColumn<QString>("model");
        for (const Model &m : models())
            QTest::newRow(qPrintable(m.name)) << m.name;
    }
    void tables()
    {
        QFETCH(QString, model);
        const Model &m = *find_model(model);
        // A lower-case name with at most one dotted part, such as "mask", "ch0.input" or
        // "counter4.reset_on_read". "0.type" and "ch0.a.b" do not match.
        static const QRegularExpression name_form("^[a-z][a-z0-9_]*(\\.[a-z0-9_]+)?$");
        QSet<QString> names;
        // Shared by the three lists below, so an overlap between a setting and a live value is
        // found as well as one within a list.
        QMap<int, int> bits; // register -> bits held by some item
        for (const QList<Item> *list : {&m.settings, &m.live, &m.other}) {
            for (const Item &i : *list) {
                QVERIFY2(name_form.match(i.name).hasMatch(), qPrintable(i.name));
                QVERIFY2(!names.contains(i.name), qPrintable("twice: " + i.name));
                names << i.name;
                // The mask is checked before it is added. With bits 0-3 already taken, a field on
                // bits 4-7 passes, while one on bits 3-6 fails at bit 3.
                for (const Field &f : i.fields) {
                    // No two items share a bit.
                    QVERIFY2(!(bits.value(f.reg) & f.mask()), qPrintable(QString("%1 overlaps at %2").arg(i.name).arg(f.reg)));
                    bits[f.reg] |= f.mask();
                }
                // An item written through a coil is still read from a register. Its first field
                // must point at the very bit the model assigns to that coil, or a write would
                // change something other than what is read back.
                if (i.coil > 0)
                    QCOMPARE(i.fields.first().reg, m.coil_field(i.coil)->reg);
                if (i.coil > 0)
                    QCOMPARE(i.fields.first().shift, m.coil_field(i.coil)->shift);
                // An item has either one list of choices or several, picked by the code of another
                // item (the slew rates of the 551 depend on its type). Both forms become a plain
                // list here; an item without choices gives an empty one.
                const QList<const Enumeration *> lists =
                    i.choices ? QList<const Enumeration *>{i.choices} : [&] {
                        QList<const Enumeration *> l;
                        for (const auto &p : i.choices_by_code)
                            l << p.second;
                        return l;
                    }();
                // A code has to fit the field that stores it: 4 bits allow up to 15, 8 bits up to
                // 255. Only the upper limit is checked.
                for (const Enumeration *e : lists)
                    for (const Choice &c : e->choices)
                        QVERIFY2(c.code < (1 << i.fields.first().width), qPrintable(i.name + " " + c.text));
            }
        }
        for (const Item &i : m.settings) {
            QCOMPARE(i.cls, Class::Setting);
            // A negative index means that no write exists. Hysteresis is the one setting allowed
            // to be so; write_plans() expects it to be reported as not written.
            if (i.write < 0) {
                QCOMPARE(i.name, QString("hysteresis"));
                continue;
            }
            // A setting's write carries its register or coil.
            const Write &w = m.writes[i.write];
            // A coil setting needs a function-5 write to its own coil number. For the others each
            // field must lie inside the registers that the write covers, or part of the value
            // would never be sent.
            if (i.coil > 0) {
                QCOMPARE(w.function, 5);
                QCOMPARE(w.first, i.coil);
            } else {
                for (const Field &f : i.fields)
                    QVERIFY2(f.reg >= w.first && f.reg < w.first + w.count, qPrintable(i.name));
            }
        }
        for (const Item &i : m.live)
            QCOMPARE(i.cls, Class::Live);
        // Every register of the map is described, bit for bit.
        for (int r = 40001; r < 40001 + m.register_count; ++r) {
            // Collects the described bits of one register. Each use must add new bits, and
            // together they must reach 0xFFFF, so neither a gap nor a double description gets
            // through, reserved bits included.
            int covered = 0;
            for (const Use &u : register_uses(m, r)) {
                QVERIFY(!(covered & u.field.mask()));
                covered |= u.field.mask();
            }
            QCOMPARE(covered, 0xFFFF);
        }
    }

    void decoding_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("unit");
        // The input type decides the divisor: the same 12345 reads as 12.345 under type 6 and as
        // 1234.5 under type 15 in the next row.
        QTest::newRow("type 6 scales by 1000") << "539" << "40011=6; 40015=12345" << "ch0.input" << "12.345" << "mA";
        QTest::newRow("type 15 scales by 10") << "539" << "40011=15; 40016=12345" << "ch1.input" << "1234.5" << "°C";
        // -250 is stored as 65286, read back as a signed word and divided by 100, which gives
        // -2.5.
        QTest::newRow("type 1, negative") << "539" << "40011=1; 40023=-250" << "ch0.sync" << "-2.5" << "mV";
        // A code that no choice covers is still shown, as "code 9", instead of failing; encoding()
        // accepts the same text on the way back. Its values are divided by 10 and carry no unit.
        QTest::newRow("type 9 has no text") << "539" << "40011=9" << "type" << "\"code 9\"" << "";
        QTest::newRow("type 9 scales by 10") << "539" << "40011=9; 40015=12345" << "ch0.input" << "1234.5" << "";
        // The high byte 0F is not part of the type: only the low byte 06 selects "20 mA".
        QTest::newRow("type from the low byte") << "539" << "40011=0x0F06" << "type" << "\"20 mA\"" << "";
        QTest::newRow("cold junction") << "539" << "40014=253" << "cjc" << "25.3" << "°C";
        QTest::newRow("cold junction negative") << "539" << "40014=0xFFFE" << "cjc" << "-0.2" << "°C";
        // 0xFF6A is 65386, or -150 as a signed word. The factor stays in the unit, so the value is
        // not multiplied out to -1.5.
        QTest::newRow("cjc offset") << "539" << "40013=0xFF6A" << "cjc_offset" << "-150" << "x0.01 °C";
        QTest::newRow("mask") << "539" << "40012=0x0F" << "mask" << "\"0F\"" << "";
        // 0x7B is 0111 1011 in binary: the low three bits hold baud code 3 (9600), bit 3 means 8
        // data bits, bits 4-5 hold the parity and bit 6 selects RTU. 0x3B differs only in bit 6,
        // which makes it ASCII.
        QTest::newRow("word 7Bh: baud") << "539" << "40006=0x7B" << "baud" << "\"9600\"" << "";
        QTest::newRow("word 7Bh: parity n in RTU") << "539" << "40006=0x7B" << "parity" << "\"n\"" << "";
        // The parity code is 3 in both words. Its text depends on the protocol: "n" under RTU, "s"
        // under ASCII.
        QTest::newRow("word 3Bh: parity s in ASCII") << "539" << "40006=0x3B" << "parity" << "\"s\"" << "";
        QTest::newRow("word 3Bh: 8 bits") << "539" << "40006=0x3B" << "data_bits" << "\"8\"" << "";
        QTest::newRow("word 3Bh: ASCII") << "539" << "40006=0x3B" << "protocol" << "\"ASCII\"" << "";
        // Code 7 lies beyond the list of six rates and reads as its highest, 38400. With eight
        // rates the same code is an entry of its own, 115200.
        QTest::newRow("baud code 7 of six rates") << "539" << "40006=0x7F" << "baud" << "\"38400\"" << "";
        QTest::newRow("baud code 7 of eight rates") << "539p" << "40006=0x7F" << "baud" << "\"115200\"" << "";
        // Each register holds two characters, low byte first: 0x4241 is A then B. The firmware
        // rows below are the other way round, high byte first.
        QTest::newRow("name") << "539" << "40004=0x4241; 40005=0x4443" << "name" << "\"ABCD\"" << "";
        QTest::newRow("address") << "539" << "40007=0x0C0C" << "address" << "12" << "";
        QTest::newRow("watchdog timer") << "521" << "40014=20" << "wdt_timer" << "20" << "x0.5 s";
        QTest::newRow("firmware, letter A as text") << "539" << "40002=0x312E; 40003=0x3041" << "firmware" << "\"1.0A\"" << "";
        // The same four bytes as in the row above, but this model shows them as decimal codes
        // strung together: 0x31, 0x2E, 0x30 and 0x41 are 49, 46, 48 and 65.
        QTest::newRow("firmware, letter A in digits") << "521" << "40002=0x312E; 40003=0x3041" << "firmware" << "\"49464865\"" << "";
        QTest::newRow("firmware bytes 1 2 3 4") << "583" << "40002=0x0102; 40003=0x0304" << "firmware" << "\"1234\"" << "";
        QTest::newRow("firmware Q on the 587") << "587" << "40002=0x312E; 40003=0x3051" << "firmware" << "\"49464881\"" << "";
        // Four channels share a register, one hex digit each, with the lowest channel in the last
        // digit: 9A81 gives 1 to ch0, 8 to ch1, A to ch2 and 9 to ch3. Channels 4 to 7 follow in
        // 40012.
        QTest::newRow("539p ch0 of 9A81h") << "539p" << "40011=0x9A81" << "ch0.type" << "\"50 mV\"" << "";
        QTest::newRow("539p ch1 of 9A81h") << "539p" << "40011=0x9A81" << "ch1.type" << "\"Tc J\"" << "";
        QTest::newRow("539p ch3 of 9A81h") << "539p" << "40011=0x9A81" << "ch3.type" << "\"Tc K\"" << "";
        QTest::newRow("539p ch5 of 0F05h") << "539p" << "40012=0x0F05" << "ch5.type" << "\"Disabled\"" << "";
        QTest::newRow("539p ch6 of 0F05h") << "539p" << "40012=0x0F05" << "ch6.type" << "\"Tc N\"" << "";
        QTest::newRow("539p 20 mA") << "539p" << "40012=0x0005; 40019=15000" << "ch4.input" << "15" << "mA";
        // A disabled channel has neither scaling nor unit, so the raw 15000 comes through; the row
        // above divides the same number by 1000.
        QTest::newRow("539p disabled") << "539p" << "40020=15000" << "ch5.input" << "15000" << "";
        QTest::newRow("539p code 6") << "539p" << "40011=0x6000; 40018=1234" << "ch3.input" << "1234" << "";
        QTest::newRow("527 ch2 of 0E21h") << "527" << "40011=0x0E21" << "ch2.type" << "\"NTC 10K\"" << "";
        QTest::newRow("527 ch5 of 00A5h") << "527" << "40012=0x00A5" << "ch5.type" << "\"NTC 1K\"" << "";
        // The NTC type divides by 100 and Pt100 by 10, so 2534 is 25.34 °C here and 253.4 °C in
        // the next row.
        QTest::newRow("527 NTC 1K") << "527" << "40011=0x000A; 40015=2534" << "ch0.input" << "25.34" << "°C";
        QTest::newRow("527 Pt100") << "527" << "40011=0x0005; 40015=2534" << "ch0.input" << "253.4" << "°C";
        QTest::newRow("527 code 3") << "527" << "40011=0x0003; 40015=2534" << "ch0.input" << "253.4" << "";
        QTest::newRow("527 offset") << "527" << "40033=0xFFF6" << "ch2.offset" << "-10" << "";
        QTest::newRow("527 K3") << "527" << "40013=0xFFFE" << "k3" << "-2" << "";
        // The float spans two registers with its low word first: 0 and 0x41C8 make 0x41C80000,
        // which is 25.
        QTest::newRow("521 float") << "521" << "40009=0; 40010=0x41C8; 40018=1" << "input_float" << "25" << "mV";
        // 0x41B66666 is the single-precision number nearest to 22.8. Widened to double it would
        // print a tail of digits, so the value has to be rounded to what a float can tell apart.
        QTest::newRow("521 float 22.8, no double noise") << "521" << "40009=0x6666; 40010=0x41B6; 40018=1" << "input_float" << "22.8" << "mV";
        QTest::newRow("521 float negative") << "521" << "40009=0x8000; 40010=0xC2C8; 40018=23" << "input_float" << "-100.25" << "°C";
        QTest::newRow("521 25 mV") << "521" << "40018=1; 40011=12345" << "input" << "12.345" << "mV";
        QTest::newRow("521 Pt100") << "521" << "40018=23; 40012=1234" << "sync" << "123.4" << "°C";
        QTest::newRow("521 alarm type Moment") << "521" << "40019=0x1040" << "alarm_type" << "\"Moment\"" << "";
        QTest::newRow("521 high alarm") << "521" << "40019=0x1040" << "alarm_high" << "true" << "";
        QTest::newRow("521 alarm enable off") << "521" << "40019=0x1040" << "alarm_enable" << "false" << "";
        QTest::newRow("521 threshold -1") << "521" << "40015=0xFFFF" << "high_threshold" << "-1" << "";
        QTest::newRow("521 watchdog enable") << "521" << "40019=0x4000" << "wdt_enable" << "true" << "";
        QTest::newRow("525 Pt100") << "525" << "40011=23; 40015=1000" << "ch0.input" << "100" << "°C";
        QTest::newRow("525 code 27") << "525" << "40011=27" << "type" << "\"0..500 Ohm Pot.\"" << "";
        QTest::newRow("525 code 3") << "525" << "40011=3; 40016=1000" << "ch1.input" << "100" << "";
        // Three flags are read from the same word in these rows, and each must come out true on
        // its own.
        QTest::newRow("analog status: open input") << "531" << "40010=0x0105" << "ch0.open" << "true" << "";
        QTest::newRow("analog status: watchdog") << "531" << "40010=0x0105" << "wdt_enable" << "true" << "";
        QTest::newRow("analog status: power-up") << "531" << "40010=0x0105" << "power_up_event" << "true" << "";
        QTest::newRow("583 input 3") << "583" << "40009=0x0F21" << "di3" << "true" << "";
        QTest::newRow("583 latch H of input 0") << "583" << "40009=0x0F21" << "di0.latch_h" << "true" << "";
        QTest::newRow("583 sync of input 1") << "583" << "40009=0x0F21" << "di1.sync" << "true" << "";
        QTest::newRow("583 latch L of input 0") << "583" << "40009=0x0F21" << "di0.latch_l" << "false" << "";
        QTest::newRow("583 output 5") << "583" << "40010=0xA500" << "do5" << "true" << "";
        // Two patterns share the register: the high byte 0A is the power-up one and the low byte
        // 05 the safe one.
        QTest::newRow("583 power-up pattern") << "583" << "40012=0x0A05" << "power_up" << "\"0A\"" << "";
        QTest::newRow("583 safe pattern") << "583" << "40012=0x0A05" << "safe" << "\"05\"" << "";
        QTest::newRow("583 watchdog enable") << "583" << "40011=0x0100" << "wdt_enable" << "true" << "";
        // The bytes are swapped against the input numbers: input 7 is the top bit of the word and
        // input 8 the lowest, so 0x8001 sets exactly these two.
        QTest::newRow("587 input 7") << "587" << "40011=0x8001" << "di7" << "true" << "";
        QTest::newRow("587 input 8") << "587" << "40011=0x8001" << "di8" << "true" << "";
        QTest::newRow("587 sync of input 9") << "587" << "40014=0x0103" << "di9.sync" << "true" << "";
        // Counters are unsigned: 0xFFFF is 65535, where a signed item would give -1.
        QTest::newRow("587 counter") << "587" << "40015=0xFFFF" << "counter0" << "65535" << "";
        QTest::newRow("587 counter enable 0") << "587" << "40010=0x0001" << "counter0.enable" << "true" << "";
        QTest::newRow("587 reset on read 4") << "587" << "40010=0x8000" << "counter4.reset_on_read" << "true" << "";
        QTest::newRow("589 input 7") << "589" << "40009=0x8100" << "di7" << "true" << "";
        QTest::newRow("589 output alarm") << "589" << "40011=0x0800" << "output_alarm" << "true" << "";
        // The low byte 01 is the type and the high byte 05 the slew code. The type also picks the
        // list of slew texts, so the code alone does not tell the rate.
        QTest::newRow("551 type mA") << "551" << "40016=0x0501" << "type" << "\"0..20 mA\"" << "";
        QTest::newRow("551 slew in mA/s") << "551" << "40016=0x0501" << "slew" << "\"2,000\"" << "mA/s";
        QTest::newRow("551 slew in V/s") << "551" << "40016=0x0C00" << "slew" << "\"128,0\"" << "V/s";
        QTest::newRow("551 temperature") << "551" << "40013=0x00FA" << "temperature" << "25" << "°C";
        QTest::newRow("551 output") << "551" << "40010=2500; 40016=1" << "output" << "2.5" << "mA";
        QTest::newRow("551 watchdog enable is bit 8") << "551" << "40017=0x0100" << "wdt_enable" << "true" << "";
        // One hex digit per channel, as in the type words: 3A0C gives 12 to ch0, 0 to ch1 and 10
        // to ch2. Code 13, tested below, reads as immediate just like 12.
        QTest::newRow("557 slew code 12") << "557" << "40012=0x3A0C" << "ch0.slew" << "\"immed.\"" << "";
        QTest::newRow("557 slew code 0") << "557" << "40012=0x3A0C" << "ch1.slew" << "\"0.069\"" << "";
        QTest::newRow("557 slew code 10") << "557" << "40012=0x3A0C" << "ch2.slew" << "\"70.656\"" << "";
        QTest::newRow("557 slew code 13") << "557" << "40012=0x000D" << "ch0.slew" << "\"immed.\"" << "";
        // One bit per channel, set for V: the low byte 05 is 0101 in binary, so ch2 is V and ch3
        // is mA. The bits of the high byte do not matter.
        QTest::newRow("557 type V") << "557" << "40014=0xFF05" << "ch2.type" << "\"V\"" << "";
        QTest::newRow("557 type mA") << "557" << "40014=0xFF05" << "ch3.type" << "\"mA\"" << "";
        // 0xFC18 is -1000 as a signed word, divided by 1000.
        QTest::newRow("557 output") << "557" << "40016=0xFC18" << "ch1.output" << "-1" << "mA";
        QTest::newRow("559 power-up") << "559" << "40030=20000; 40014=0x80" << "ch7.power_up" << "20" << "V";
        QTest::newRow("557 watchdog event") << "557" << "40010=0x0002" << "wdt_event" << "true" << "";
    }
    void decoding()
    {
        QFETCH(QString, model);
        QFETCH(QString, registers);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, unit);
        const Model &m = *find_model(model);
        // The column variable registers hides the helper of the same name, so the helper is called
        // through the global scope.
        const auto [v, u] = decoded(m, name, ::registers(m, registers));
        QCOMPARE(compact(v), value);
        QCOMPARE(u, unit);
    }

    void decoding_needs_its_registers()
    {
        const Model &m = *find_model("539");
        Registers r = registers(m, {});
        r.remove(40011);
        // A register that was not read must give an error naming it. Taking it as 0 would report a
        // setting that the module may not have.
        const auto s = decode_settings(m, r);
        QVERIFY(!s);
        QCOMPARE(s.error(), QString("539 type: register 40011 was not read"));
        // A 587 read without counting on has no counters to show.
        const Model &m587 = *find_model("587");
        // Registers 40001 to 40014 are the read of a 587 without its counters. registers() cannot
        // be used for this, as it fills in the counters too.
        Registers plain;
        for (int reg = 40001; reg <= 40014; ++reg)
            plain.insert(reg, 0);
        for (const LiveValue &v : decode_live(m587, plain))
            QVERIFY2(!v.item->name.startsWith("counter"), qPrintable(v.item->name));
        // With the counter registers present, every live item must appear again, so the check
        // above cannot pass by dropping more than the counters.
        QCOMPARE(decode_live(m587, registers(m587, {})).size(), m587.live.size());
    }

    void encoding_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("context");
        QTest::addColumn<int>("raw");       // -1: refused
        QTest::addColumn<QString>("refusal");
        // Negative numbers are encoded as two's complement within the field: 65536 - 150 is 65386,
        // or 0xFF6A.
        QTest::newRow("cjc offset -150") << "539" << "cjc_offset" << "-150" << "{}" << 0xFF6A << "";
        QTest::newRow("cjc offset 150") << "539" << "cjc_offset" << "150" << "{}" << 0x96 << "";
        QTest::newRow("cjc offset too big") << "539" << "cjc_offset" << "32768" << "{}" << -1
                                            << "539 cjc_offset: 32768 is outside -32768 to 32767 x0.01 °C";
        // The unit is already a hundredth of a degree, so a fraction of it cannot be stored and is
        // refused, not rounded.
        QTest::newRow("cjc offset not whole") << "539" << "cjc_offset" << "1.5" << "{}" << -1 << "finer than its step of 1";
        QTest::newRow("cjc offset text") << "539" << "cjc_offset" << "\"-150\"" << "{}" << -1 << "\"-150\" is not a number";
        QTest::newRow("type Tc K") << "539" << "type" << "\"Tc K\"" << "{}" << 15 << "";
        QTest::newRow("type unknown") << "539" << "type" << "\"Tc Z\"" << "{}" << -1
                                      << "539 type: \"Tc Z\" is not one of the input types: \"50 mV\", \"100 mV\"";
        QTest::newRow("type code 9") << "539" << "type" << "\"code 9\"" << "{}" << 9 << "";
        // The "code N" form has to fit the field: the 539 keeps its type in 8 bits, so 256 is one
        // too many, while the 4-bit types of the 539p stop at 15.
        QTest::newRow("type code 256") << "539" << "type" << "\"code 256\"" << "{}" << -1 << "does not fit its 8 bits";
        QTest::newRow("type of the 539p, 10 V") << "539p" << "ch0.type" << "\"10 V\"" << "{}" << 4 << "";
        QTest::newRow("type of the 539p, code 16") << "539p" << "ch0.type" << "\"code 16\"" << "{}" << -1 << "4 bits";
        // A text can stand in the model's list without a usable code. It gets a message of its
        // own, different from that for an unknown text.
        QTest::newRow("Pot 500 has no code") << "527" << "ch0.type" << "\"Pot 500\"" << "{}" << -1
                                             << "\"Pot 500\" has no code the module knows";
        // One input type goes by two texts, the one offered for choosing and the one shown after a
        // read. Both must encode to the same code, 27 here.
        QTest::newRow("525 list text of a pot") << "525" << "type" << "\"500 Ohm Pot.\"" << "{}" << 27 << "";
        QTest::newRow("525 read text of a pot") << "525" << "type" << "\"0..2 KOhm Pot.\"" << "{}" << 28 << "";
        // Two registers as one 32-bit number with the first register in the low half: 0x4241 and
        // 0x4443 make 0x44434241.
        QTest::newRow("name") << "539" << "name" << "\"ABCD\"" << "{}" << 0x44434241 << "";
        // The euro sign is stored as the single byte 0x80. The third character goes into the low
        // byte of the second register, hence 0x4480.
        QTest::newRow("name with a euro sign") << "539" << "name" << "\"AB€D\"" << "{}" << 0x44804241 << "";
        QTest::newRow("name of 3") << "539" << "name" << "\"ABC\"" << "{}" << -1 << "\"ABC\" is not 4 characters long";
        QTest::newRow("name of 5") << "539" << "name" << "\"ABCDE\"" << "{}" << -1 << "not 4 characters long";
        QTest::newRow("name with a tab") << "539" << "name" << "\"AB\\tD\"" << "{}" << -1 << "character 3 is a control character";
        // This character lies outside the single-byte set, so the name is refused, not stored with
        // a substitute.
        QTest::newRow("name beyond a byte") << "539" << "name" << "\"ABĀD\"" << "{}" << -1 << "has no single-byte code";
        QTest::newRow("mask in lower case") << "539" << "mask" << "\"3c\"" << "{}" << 0x3C << "";
        QTest::newRow("mask G1") << "539" << "mask" << "\"G1\"" << "{}" << -1 << "\"G1\" is not two hexadecimal digits";
        QTest::newRow("mask of one digit") << "539" << "mask" << "\"3\"" << "{}" << -1 << "not two hexadecimal digits";
        QTest::newRow("address 247") << "539" << "address" << "247" << "{}" << 247 << "";
        QTest::newRow("address 0") << "539" << "address" << "0" << "{}" << -1 << "0 is outside 1 to 247";
        QTest::newRow("address 248") << "521" << "address" << "248" << "{}" << -1 << "248 is outside 1 to 247";
        QTest::newRow("address 12.4") << "539" << "address" << "12.4" << "{}" << -1 << "finer than its step";
        QTest::newRow("delay 255") << "539" << "delay" << "255" << "{}" << 255 << "";
        QTest::newRow("delay 256") << "539" << "delay" << "256" << "{}" << -1 << "256 is outside 0 to 255 ms";
        // "n" and "s" share code 3, and both are accepted under either protocol, although a read
        // shows only the one that belongs to the protocol held.
        QTest::newRow("parity n in ASCII") << "539" << "parity" << "\"n\"" << "{\"protocol\": \"ASCII\"}" << 3 << "";
        QTest::newRow("parity s in RTU") << "539" << "parity" << "\"s\"" << "{\"protocol\": \"RTU\"}" << 3 << "";
        QTest::newRow("parity x") << "539" << "parity" << "\"x\"" << "{\"protocol\": \"RTU\"}" << -1 << "not one of the parities";
        // Written as code 5, its own place in the list. Code 7, which decodes to the same rate, is
        // never produced.
        QTest::newRow("baud 38400 of six") << "539" << "baud" << "\"38400\"" << "{}" << 5 << "";
        QTest::newRow("baud 57600 of six") << "539" << "baud" << "\"57600\"" << "{}" << -1 << "not one of the baud rates";
        QTest::newRow("baud 115200 of eight") << "539p" << "baud" << "\"115200\"" << "{}" << 7 << "";
        // The context column supplies the type that selects the list of slew rates. Without it, as
        // in the row "551 slew without a type", the text cannot be resolved and the call is
        // refused.
        QTest::newRow("551 slew in V/s") << "551" << "slew" << "\"0,0625\"" << "{\"type\": \"0..10 V\"}" << 1 << "";
        QTest::newRow("551 slew in mA/s") << "551" << "slew" << "\"256,0\"" << "{\"type\": \"0..20 mA\"}" << 12 << "";
        QTest::newRow("551 slew of the other list") << "551" << "slew" << "\"0,0625\"" << "{\"type\": \"0..20 mA\"}" << -1
                                                    << "\"0,0625\" is not one of the slew rates";
        QTest::newRow("551 slew without a type") << "551" << "slew" << "\"0,125\"" << "{}" << -1 << "depend on type";
        QTest::newRow("551 power-up 2.5") << "551" << "power_up" << "2.5" << "{}" << 2500 << "";
        QTest::newRow("551 power-up -1") << "551" << "power_up" << "-1" << "{}" << 0xFC18 << "";
        // Stored in thousandths, this would be 32768, one more than a signed word holds.
        QTest::newRow("551 power-up 32.768") << "551" << "power_up" << "32.768" << "{}" << -1 << "outside -32.768 to 32.767";
        QTest::newRow("551 power-up 2.5005") << "551" << "power_up" << "2.5005" << "{}" << -1 << "finer than its step of 0.001";
        QTest::newRow("557 slew 141.312") << "557" << "ch1.slew" << "\"141.312\"" << "{}" << 11 << "";
        QTest::newRow("557 slew immediate") << "557" << "ch1.slew" << "\"immed.\"" << "{}" << 12 << "";
        QTest::newRow("557 type V") << "557" << "ch1.type" << "\"V\"" << "{}" << 1 << "";
        QTest::newRow("watchdog enable") << "539" << "wdt_enable" << "true" << "{}" << 1 << "";
        QTest::newRow("watchdog enable yes") << "539" << "wdt_enable" << "\"yes\"" << "{}" << -1 << "\"yes\" is not true or false";
        QTest::newRow("alarm type Latch") << "521" << "alarm_type" << "\"Latch\"" << "{}" << 0 << "";
        QTest::newRow("firmware") << "539" << "firmware" << "\"1.0A\"" << "{}" << -1 << "539 firmware: it is read only";
    }
    void encoding()
    {
        QFETCH(QString, model);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, context);
        QFETCH(int, raw);
        QFETCH(QString, refusal);
        const Model &m = *find_model(model);
        const auto r = encode(m, *m.item(name), json(value), settings_of(context));
        // -1 cannot collide with a real result, because the expected words are written as unsigned
        // patterns: -1.0 is listed as 0xFC18.
        if (raw < 0) {
            QVERIFY2(!r, "written");
            check_refusal(r.error(), refusal);
        } else {
            QVERIFY2(r, qPrintable(r ? QString() : r.error()));
            // Both sides are widened to 64 bits, the expected one through quint32, so that a word
            // with its top bit set is not compared as a negative number.
            QCOMPARE(static_cast<qint64>(*r), static_cast<qint64>(static_cast<quint32>(raw)));
        }
    }

    void canonical_values_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("result");
        // Canonical means the value as a later read would show it. "10 V" encodes to code 4, and
        // on the 539p that code reads back as "1000 mV".
        QTest::newRow("10 V reads as 1000 mV") << "539p" << "ch3.type" << "\"10 V\"" << "{}" << "\"1000 mV\"";
        QTest::newRow("a pot as read") << "525" << "type" << "\"2 KOhm Pot.\"" << "{}" << "\"0..2 KOhm Pot.\"";
        QTest::newRow("hex in upper case") << "583" << "safe" << "\"3c\"" << "{}" << "\"3C\"";
        QTest::newRow("s in RTU is n") << "539" << "parity" << "\"s\"" << "{\"protocol\": \"RTU\"}" << "\"n\"";
        QTest::newRow("code of a text") << "539" << "type" << "\"code 15\"" << "{}" << "\"Tc K\"";
        // Goes through the stored 2500 and back, so differently written but equal numbers end up
        // the same.
        QTest::newRow("thousandths") << "557" << "ch0.power_up" << "2.50" << "{}" << "2.5";
    }
    void canonical_values()
    {
        QFETCH(QString, model);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, context);
        QFETCH(QString, result);
        const Model &m = *find_model(model);
        // Looked up with setting() and not item(): only values that can be part of a configuration
        // have a canonical form to compare.
        QCOMPARE(compact(canonical(m, *m.setting(name), json(value), settings_of(context)).value()), result);
    }

    void setting_sets_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("refusal"); // empty: valid
        // These rules concern several settings at once, which encode() cannot check one by one.
        QTest::newRow("RTU with 8 and n") << "539" << R"({"protocol": "RTU", "data_bits": "8", "parity": "n"})" << false << "";
        // Parity is absent here, and the message says "nothing" in its place. One wrong setting is
        // enough for a refusal, even in a partial set.
        QTest::newRow("RTU with 7 bits") << "539" << R"({"protocol": "RTU", "data_bits": "7"})" << false
                                         << "539: RTU takes 8 data bits and parity \"n\", not \"7\" and nothing";
        QTest::newRow("RTU with parity e") << "539" << R"({"protocol": "RTU", "parity": "e"})" << false << "RTU takes 8 data bits";
        QTest::newRow("ASCII with 7 bits and e") << "539" << R"({"protocol": "ASCII", "data_bits": "7", "parity": "e"})" << false << "";
        // Without a protocol in the set there is nothing to contradict, so a parity on its own is
        // accepted.
        QTest::newRow("parity alone") << "539" << R"({"parity": "e"})" << false << "";
        // With no type given, a text from one of the two slew lists is enough. encode() is
        // stricter and wants the type, because it must produce a code.
        QTest::newRow("slew alone") << "551" << R"({"slew": "256,0"})" << false << "";
        QTest::newRow("slew of no list") << "551" << R"({"slew": "fast"})" << false << "551 slew: \"fast\" is in none of its lists";
        QTest::newRow("unknown name") << "539" << R"({"colour": "red"})" << false << "539: no setting is called \"colour\"";
        QTest::newRow("another model's setting") << "531" << R"({"ch0.type": "Tc K"})" << false << "no setting is called \"ch0.type\"";
        // With complete set, each setting of the model must be present, and the message names one
        // that is not.
        QTest::newRow("incomplete") << "539" << R"({"name": "ABCD"})" << true << "539 baud: the setting is missing";
    }
    void setting_sets()
    {
        QFETCH(QString, model);
        QFETCH(QString, settings);
        QFETCH(bool, complete);
        QFETCH(QString, refusal);
        const auto r = validate_settings(*find_model(model), settings_of(settings), complete);
        if (refusal.isEmpty())
            QVERIFY2(r, qPrintable(r ? QString() : r.error()));
        else {
            QVERIFY(!r);
            check_refusal(r.error(), refusal);
        }
    }

    void text_values_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value"); // empty: refused
        // Blanks around a choice are trimmed; the last row shows that a name keeps them, because
        // they count among its four characters.
        QTest::newRow("choice") << "539" << "type" << " Tc K " << "\"Tc K\"";
        QTest::newRow("number") << "539" << "cjc_offset" << "-150" << "-150";
        QTest::newRow("decimal") << "557" << "ch0.power_up" << "2.5" << "2.5";
        // Only a decimal point is understood, whatever the locale, even though some slew texts of
        // the 551 contain a comma.
        QTest::newRow("not a number") << "557" << "ch0.power_up" << "2,5" << "";
        QTest::newRow("flag on") << "539" << "wdt_enable" << "on" << "true";
        QTest::newRow("flag 0") << "539" << "wdt_enable" << "0" << "false";
        QTest::newRow("flag maybe") << "539" << "wdt_enable" << "maybe" << "";
        QTest::newRow("name kept as typed") << "539" << "name" << " AB " << "\" AB \"";
    }
    void text_values()
    {
        QFETCH(QString, model);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, value);
        const auto v = value_from_text(*find_model(model)->setting(name), text);
        // A refusal becomes an empty string. No accepted value can look like that, since compact()
        // prints even an empty text with its quotes.
        QCOMPARE(v ? compact(*v) : QString(), value);
    }

    void display()
    {
        QCOMPARE(display_text(23.45, "°C"), QString("23.45 °C"));
        // The factor belongs to the unit and is shown beside the raw number; nothing is multiplied
        // out to 10 s.
        QCOMPARE(display_text(20, "x0.5 s"), QString("20 x0.5 s"));
        QCOMPARE(display_text(true), QString("on"));
        // A unit passed along with a text is dropped.
        QCOMPARE(display_text("Tc K", "°C"), QString("Tc K"));
    }

    void write_plans_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("line");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("left_out"); // held back or not written; or the refusal when requests is empty
        // Function 16 is 10 in hex. Addresses on the line count from 0, so register 40004 is 0003,
        // and the two words hold the name low byte first.
        QTest::newRow("name") << "539" << R"({"name": "ABCD"})" << "" << false << 0 << QStringList{"10 0003 4241 4443"} << "";
        // All four settings share one word, so they leave as a single write: code 3, the bit for 8
        // data bits and parity code 1 make 0x1B, with the RTU bit clear.
        QTest::newRow("word 9600 8 e ASCII")
            << "539" << R"({"baud": "9600", "data_bits": "8", "parity": "e", "protocol": "ASCII"})" << "" << true << 0
            << QStringList{"06 0005 001B"} << "";
        // The module holds 0x13: 7 bits, parity "e", ASCII. Asking for RTU alone would give a pair
        // that RTU does not allow, so 8 bits and "n" are set along with it.
        QTest::newRow("RTU forces 8 bits and n")
            << "539" << R"({"protocol": "RTU"})" << "40006=0x13" << true << 0 << QStringList{"06 0005 007B"} << "";
        // Only the baud code changes, from 3 to 7: 0x3B becomes 0x3F, and the other bits come from
        // the current registers.
        QTest::newRow("word from what the module holds")
            << "539p" << R"({"baud": "115200"})" << "40006=0x3B" << true << 0 << QStringList{"06 0005 003F"} << "";
        // A write to the baud rate or the address would cut off the connection in use. Without the
        // line option they are listed as held back, while the delay (20 is 0x14) still goes out.
        QTest::newRow("line settings held back")
            << "539" << R"({"address": 12, "baud": "4800", "delay": 20})" << "" << false << 0
            << QStringList{"06 0007 0014"} << "held back: baud, address";
        // The order matters: once the line word or the address has changed, the module no longer
        // answers as before, so these two come after everything else, with the address at the very
        // end.
        QTest::newRow("line settings last")
            << "539" << R"({"address": 12, "name": "ABCD", "delay": 20, "wdt_enable": true, "protocol": "RTU"})"
            << "40006=0x7B" << true << 0
            << QStringList{"10 0003 4241 4443", "06 0007 0014", "05 0008 FF00", "06 0005 007B", "06 0006 000C"} << "";
        QTest::newRow("539 type, coil after it")
            << "539" << R"({"wdt_enable": false, "type": "Tc K"})" << "" << false << 0
            << QStringList{"06 000A 000F", "05 0008 0000"} << "";
        // Eight types travel in one write of two registers. Only the last digit of the first word
        // changes, from 1 to 9, and the other seven are repeated from the read.
        QTest::newRow("539p one type, the others as held")
            << "539p" << R"({"ch0.type": "Tc K"})" << "40011=0x9A81; 40012=0x0F05" << false << 0
            << QStringList{"10 000A 9A89 0F05"} << "";
        QTest::newRow("539p eight types")
            << "539p"
            << R"({"ch0.type": "50 mV", "ch1.type": "Tc J", "ch2.type": "Tc T", "ch3.type": "Tc K", "ch4.type": "20 mA",
                  "ch5.type": "Disabled", "ch6.type": "Tc N", "ch7.type": "Disabled"})"
            << "" << false << 0 << QStringList{"10 000A 9A81 0F05"} << "";
        // Rate 141.312 is code 11, or B. It replaces the digit of ch5, the second from the right:
        // 1234 becomes 12B4.
        QTest::newRow("559 slew keeps the other nibbles")
            << "559" << R"({"ch5.slew": "141.312"})" << "40013=0x1234" << false << 0 << QStringList{"06 000C 12B4"} << "";
        // Clearing the bit of ch2 turns 05 into 01. The high byte AB is not carried over; the
        // write sends it as 00.
        QTest::newRow("557 type keeps the low byte")
            << "557" << R"({"ch2.type": "mA"})" << "40014=0xAB05" << false << 0 << QStringList{"06 000D 0001"} << "";
        // Bits 4 to 7 stand for channels this model does not have. They are sent back as read, so
        // F0 becomes F1.
        QTest::newRow("553 type keeps channels it lacks")
            << "553" << R"({"ch0.type": "V"})" << "40014=0x00F0" << false << 0 << QStringList{"06 000D 00F1"} << "";
        QTest::newRow("559 power-up") << "559" << R"({"ch7.power_up": 4})" << "" << false << 0 << QStringList{"06 001D 0FA0"} << "";
        // Type and slew sit in one register and must go out together; the slew text is looked up
        // in the list of the new type, not of the one held.
        QTest::newRow("551 type and slew") << "551" << R"({"type": "0..20 mA", "slew": "2,000"})" << "" << false << 0
                                           << QStringList{"06 000F 0501"} << "";
        // The word held has type code 0, volts, so the text is found in the V/s list as code 1.
        // The old slew code 05 gives way to 01.
        QTest::newRow("551 slew of the type held")
            << "551" << R"({"slew": "0,0625"})" << "40016=0x0500" << false << 0 << QStringList{"06 000F 0100"} << "";
        QTest::newRow("551 power-up") << "551" << R"({"power_up": 2.5})" << "" << false << 0 << QStringList{"06 000A 09C4"} << "";
        QTest::newRow("583 patterns") << "583" << R"({"power_up": "FF", "safe": "00"})" << "" << false << 0
                                      << QStringList{"06 000B FF00"} << "";
        QTest::newRow("583 power-up, safe as held")
            << "583" << R"({"power_up": "0F"})" << "40012=0x0AF0" << false << 0 << QStringList{"06 000B 0FF0"} << "";
        // The offset moves the register block: address register 40007 is protocol address 6, plus
        // 4 gives 0x000A.
        QTest::newRow("587 address at offset 4") << "587" << R"({"address": 12})" << "" << true << 4
                                                 << QStringList{"06 000A 000C"} << "";
        QTest::newRow("587 name at offset 4") << "587" << R"({"name": "ABCD"})" << "" << false << 4
                                              << QStringList{"10 0007 4241 4443"} << "";
        // Coil addresses ignore the offset and come out in ascending order, whatever the order in
        // the settings.
        QTest::newRow("587 coils do not move")
            << "587" << R"({"wdt_enable": true, "counter0.enable": true, "counter4.reset_on_read": false})" << "" << false
            << 4 << QStringList{"05 0000 FF00", "05 0007 0000", "05 0008 FF00"} << "";
        QTest::newRow("521 alarm type") << "521" << R"({"alarm_type": "Latch"})" << "" << false << 0
                                        << QStringList{"05 0004 0000"} << "";
        QTest::newRow("521 threshold -1") << "521" << R"({"high_threshold": -1})" << "" << false << 0
                                          << QStringList{"06 000E FFFF"} << "";
        // This setting can be read but has no write. The plan still succeeds, with no requests and
        // the name reported to the caller.
        QTest::newRow("521 hysteresis") << "521" << R"({"hysteresis": 5})" << "" << false << 0 << QStringList{}
                                        << "not written: hysteresis";
        QTest::newRow("527 offset") << "527" << R"({"ch2.offset": -5})" << "" << false << 0 << QStringList{"06 0020 FFFB"} << "";
    }
    void write_plans()
    {
        QFETCH(QString, model);
        QFETCH(QString, settings);
        QFETCH(QString, current);
        QFETCH(bool, line);
        QFETCH(int, offset);
        QFETCH(QStringList, requests);
        QFETCH(QString, left_out);
        const Model &m = *find_model(model);
        // The current registers start from a module that is valid throughout, so each row only
        // spells out the words its write depends on.
        const auto plan = plan_writes(m, settings_of(settings), good(m, current), {line, offset});
        QVERIFY2(plan, qPrintable(plan ? QString() : plan.error()));
        QCOMPARE(requests_text(plan->requests), requests);
        QString out;
        // A row is expected to fill at most one of the two lists, since the second text would
        // replace the first.
        if (!plan->held_back.isEmpty())
            out = "held back: " + plan->held_back.join(", ");
        if (!plan->not_written.isEmpty())
            out = "not written: " + plan->not_written.join(", ");
        QCOMPARE(out, left_out);
    }

    void write_plan_refusals_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a value out of range") << "539" << R"({"delay": 300})" << "" << 0 << "539 delay: 300 is outside 0 to 255";
        QTest::newRow("explicit RTU with 7 bits") << "539" << R"({"protocol": "RTU", "data_bits": "7"})" << "" << 0
                                                  << "RTU takes 8 data bits";
        // The write covers both type registers, so it needs the types of ch4 to ch7 from 40012
        // even though only ch0 changes. Guessing them would alter other channels.
        QTest::newRow("the other types not read") << "539p" << R"({"ch0.type": "Tc K"})" << "40012" << 0
                                                  << "539p ch4.type: the write carries it too, and register 40012 was "
                                                     "not read: read the module first";
        QTest::newRow("kept bits not read") << "557" << R"({"ch1.slew": "0.069"})" << "40012" << 0
                                            << "register 40012 was not read";
        QTest::newRow("a channel the 557 lacks") << "557" << R"({"ch5.slew": "141.312"})" << "" << 0
                                                 << "557: no setting is called \"ch5.slew\"";
        QTest::newRow("an offset on the 539") << "539" << R"({"delay": 3})" << "" << 4 << "539: only the 587 has a register offset";
        // The block reaches up to protocol address R+21, and 65514 + 21 is 65535, the highest
        // address there is.
        QTest::newRow("an offset too big") << "587" << R"({"delay": 3})" << "" << 65515
                                           << "587: the register offset 65515 is not from 0 to 65514";
    }
    void write_plan_refusals()
    {
        QFETCH(QString, model);
        QFETCH(QString, settings);
        QFETCH(QString, removed);
        QFETCH(int, offset);
        QFETCH(QString, refusal);
        const Model &m = *find_model(model);
        Registers current = good(m);
        // An empty column converts to 0, which is no register number, so nothing is removed for
        // those rows.
        current.remove(removed.toInt());
        const auto plan = plan_writes(m, settings_of(settings), current, {.line_settings = true, .offset = offset});
        QVERIFY(!plan);
        check_refusal(plan.error(), refusal);
    }

    void reads_and_commands_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("what"); // "read", "read with counters" or a command
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("value"); // a command's value; empty: none
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("539 read") << "539" << "read" << 0 << "" << QStringList{"04 0000 001E"} << "";
        QTest::newRow("521 read") << "521" << "read" << 0 << "" << QStringList{"04 0000 0014"} << "";
        // The 38 registers are read in two requests: 30 from address 0, then 8 from address 30
        // (0x1E).
        QTest::newRow("527 read") << "527" << "read" << 0 << "" << QStringList{"04 0000 001E", "04 001E 0008"} << "";
        // 14 registers without the counters, 22 (0x16) with them, still in a single request; both
        // start at the offset.
        QTest::newRow("587 read at 4") << "587" << "read" << 4 << "" << QStringList{"04 0004 000E"} << "";
        QTest::newRow("587 counters at 4") << "587" << "read with counters" << 4 << "" << QStringList{"04 0004 0016"} << "";
        QTest::newRow("539 has no counters") << "539" << "read with counters" << 0 << "" << QStringList{}
                                             << "539: the model has no counters";
        // The sync command is a broadcast, so all modules on the line get it at the same moment.
        // The 539 expects the value 10 in register 40001, the 583 expects 0.
        QTest::newRow("539 sync") << "539" << "sync" << 0 << "" << QStringList{"06 0000 000A to all"} << "";
        QTest::newRow("583 sync") << "583" << "sync" << 0 << "" << QStringList{"06 0000 0000 to all"} << "";
        // The channel number is added to a base code: zero of ch3 is 0x18, and span runs from 0x1F
        // for ch0 to 0x26 for ch7.
        QTest::newRow("539p zero 3") << "539p" << "zero.ch3" << 0 << "" << QStringList{"06 0000 0018"} << "";
        QTest::newRow("539p span 7") << "539p" << "span.ch7" << 0 << "" << QStringList{"06 0000 0026"} << "";
        // The value goes first and the command that uses it second: 4 is 4000 thousandths, or
        // 0x0FA0. In the other order the module would act on whatever value it held before.
        QTest::newRow("557 zero 3 at 4") << "557" << "zero.ch3" << 0 << "4" << QStringList{"06 000A 0FA0", "06 0000 0018"} << "";
        QTest::newRow("557 span 0") << "557" << "span.ch0" << 0 << "0" << QStringList{"06 000A 0000", "06 0000 001F"} << "";
        QTest::newRow("557 zero without a value") << "557" << "zero.ch3" << 0 << "" << QStringList{} << "557 zero.ch3: the command needs a value";
        QTest::newRow("557 zero of -1") << "557" << "zero.ch3" << 0 << "-40" << QStringList{} << "outside -32.768 to 32.767";
        QTest::newRow("527 K3 -2") << "527" << "k3" << 0 << "-2" << QStringList{"06 000C FFFE", "06 0000 0027"} << "";
        // Function 15 writes several coils; each zero printed here is one coil, two for this model
        // and eight for the 583.
        QTest::newRow("521 clear latch") << "521" << "clear_latch" << 0 << "" << QStringList{"0F 000E 0000 0000"} << "";
        QTest::newRow("583 clear latch") << "583" << "clear_latch" << 0 << ""
                                         << QStringList{"0F 0004 0000 0000 0000 0000 0000 0000 0000 0000"} << "";
        // The latch registers belong to the block that moves: 11 + 4 is 15, or 0x000F.
        QTest::newRow("587 clear latch at 4") << "587" << "clear_latch" << 4 << "" << QStringList{"10 000F 0000 0000"} << "";
        // The counter reset does not move with the offset: it stays at address 14 (0x000E), eight
        // registers long. At 18 it would miss the counters' reset.
        QTest::newRow("587 reset counters at 4")
            << "587" << "reset_counters" << 4 << ""
            << QStringList{"10 000E 0000 0000 0000 0000 0000 0000 0000 0000"} << "";
        QTest::newRow("551 has no sync") << "551" << "sync" << 0 << "" << QStringList{}
                                         << "551: there is no command sync (the model's: none)";
        QTest::newRow("539 with a value") << "539" << "sync" << 0 << "1" << QStringList{} << "the command takes no value";
    }
    void reads_and_commands()
    {
        QFETCH(QString, model);
        QFETCH(QString, what);
        QFETCH(int, offset);
        QFETCH(QString, value);
        QFETCH(QStringList, requests);
        QFETCH(QString, refusal);
        const Model &m = *find_model(model);
        // Reads and commands both give a list of requests, so one table serves both. An empty
        // value column means no value at all, which differs from the value 0 in the row "557 span
        // 0".
        const auto r = what.startsWith("read")
                           ? read_requests(m, offset, what.endsWith("counters"))
                           : plan_command(m, what, offset, value.isEmpty() ? std::nullopt : std::optional<double>(value.toDouble()));
        if (refusal.isEmpty()) {
            QVERIFY2(r, qPrintable(r ? QString() : r.error()));
            QCOMPARE(requests_text(*r), requests);
        } else {
            QVERIFY(!r);
            check_refusal(r.error(), refusal);
        }
    }

    // Borrows the rows of tables(), one per model; Qt Test finds them only through a slot with
    // this name.
    void snapshot_round_trip_data() { tables_data(); }
    void snapshot_round_trip()
    {
        QFETCH(QString, model);
        const Model &m = *find_model(model);
        // A non-zero offset shows that the field is really stored. Models that are not shifted
        // must get 0, as any other offset is refused for them.
        const int offset = m.shifted ? 4 : 0;
        // A fixed time at UTC+2, so the text in the file can be compared exactly, on a computer in
        // any time zone.
        const QDateTime at(QDate(2024, 5, 2), QTime(14, 3, 11), QTimeZone(7200));
        // The firmware ends in H because that letter reads as text for every model, while A and Q
        // come out as digits on some.
        const auto s = make_snapshot(m, 5, offset, good(m, "40002=0x312E; 40003=0x3048"), at);
        QVERIFY2(s, qPrintable(s ? QString() : s.error()));
        const QByteArray text = to_json(*s);
        // The start of the file is compared byte for byte, which fixes both the indentation and
        // the order of the first keys.
        QVERIFY(text.startsWith("{\n  \"format\": \"relvo-module-config\",\n  \"version\": 1,\n  \"model\": \"" + model.toUtf8()));
        QVERIFY(text.contains("\"read_at\": \"2024-05-02T14:03:11+02:00\""));
        QVERIFY(text.contains("\"firmware\": \"1.0H\""));
        // True on both sides for a shifted model, false on both for the rest: the key must be
        // absent there.
        QCOMPARE(text.contains("\"offset\": 4"), m.shifted);
        const auto back = parse_snapshot(text);
        QVERIFY2(back, qPrintable(back ? QString() : back.error()));
        // Compares pointers: the parsed snapshot must refer to the catalogue's own entry for the
        // model.
        QCOMPARE(back->model, &m);
        QCOMPARE(back->settings, s->settings);
        QCOMPARE(back->registers, s->registers);
        QCOMPARE(back->read_at, at);
        QCOMPARE(back->offset, offset);
        QCOMPARE(back->name, QString("ABCD"));
        QCOMPARE(back->settings.size(), m.settings.size());
        // Writing the parsed snapshot again must give the same bytes, so saving a loaded file
        // changes nothing in it.
        QCOMPARE(to_json(*back), text);
    }

    void snapshot_of_a_module_refused()
    {
        const Model &m = *find_model("539");
        const QDateTime now = QDateTime::currentDateTime();
        // Without good() the name registers stay 0. Such a name cannot be encoded again, so the
        // snapshot is refused when it is made and not when someone tries to restore it.
        check_refusal(make_snapshot(m, 5, 0, registers(m, "40006=0x7B"), now).error(),
                      "could not be written back as read: 539 name: character 1 is a control character (code 0)");
        // A word the page would not write (RTU, 7 bits, parity m) is saved as read.
        const auto odd_line = make_snapshot(m, 5, 0, good(m, "40006=0x43"), now);
        QVERIFY(odd_line);
        QCOMPARE(odd_line->settings.value("parity").toString(), QString("m"));
        QCOMPARE(odd_line->settings.value("data_bits").toString(), QString("7"));
        check_refusal(make_snapshot(m, 0, 0, good(m), now).error(), "539: the address 0 is not from 1 to 247");
        // 40030 is the last register of the 539's read, so this stands for a reply that was one
        // word short.
        Registers short_read = good(m);
        short_read.remove(40030);
        check_refusal(make_snapshot(m, 5, 0, short_read, now).error(), "539: register 40030 is missing");
    }

    // A good file, changed at one place: "key=JSON" sets, "key=" removes
    // ("settings.mask=", "registers.40030=70000").
    void snapshot_refusals_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("cut short") << "539" << "cut" << "not a whole JSON text";
        QTest::newRow("an array") << "539" << "array" << "the file holds no JSON object";
        QTest::newRow("no format") << "539" << "format=" << "no \"format\": not a relvo module configuration";
        QTest::newRow("another format") << "539" << "format=\"other\"" << "the format \"other\" is not \"relvo-module-config\"";
        QTest::newRow("version 2") << "539" << "version=2" << "version 2 is not supported (this program reads version 1)";
        QTest::newRow("version text") << "539" << "version=\"1\"" << "\"version\" is missing or not a whole number";
        QTest::newRow("unknown model") << "539" << "model=\"999\"" << "unknown model \"999\"";
        QTest::newRow("model in upper case") << "539p" << "model=\"539P\"" << "unknown model \"539P\"";
        QTest::newRow("unknown key") << "539" << "comment=\"x\"" << "unknown key \"comment\"";
        QTest::newRow("no name") << "539" << "name=" << "539: \"name\" is missing or not a text";
        QTest::newRow("address 0") << "539" << "address=0" << "539: \"address\": the address 0 is not from 1 to 247";
        // Even an offset of 0 is refused: for models without one, the key itself must not be
        // there.
        QTest::newRow("an offset on the 539") << "539" << "offset=0" << "539: \"offset\": only the 587 has a register offset";
        QTest::newRow("587 without offset") << "587" << "offset=" << "587: \"offset\" is missing or not a whole number";
        QTest::newRow("587 offset too big") << "587" << "offset=70000" << "the register offset 70000 is not from 0 to 65514";
        QTest::newRow("time without offset") << "539" << "read_at=\"2024-05-02T14:03:11\"" << "is not a date and time with its UTC offset";
        QTest::newRow("time not a time") << "539" << "read_at=\"yesterday\"" << "\"read_at\" \"yesterday\" is not a date";
        QTest::newRow("a setting missing") << "539" << "settings.mask=" << "settings: 539 mask: the setting is missing";
        QTest::newRow("an unknown setting") << "539" << "settings.colour=\"red\"" << "settings: 539: no setting is called \"colour\"";
        QTest::newRow("a value out of range") << "539" << "settings.cjc_offset=40000" << "539 cjc_offset: 40000 is outside";
        QTest::newRow("an unknown text") << "539" << "settings.type=\"Tc Z\"" << "539 type: \"Tc Z\" is not one of the input types";
        QTest::newRow("RTU with 7 bits") << "539" << "settings.data_bits=\"7\"" << "RTU takes 8 data bits";
        QTest::newRow("no settings") << "539" << "settings=" << "\"settings\" is missing or not an object";
        QTest::newRow("a register missing") << "539" << "registers.40030=" << "539: registers: register 40030 is missing";
        QTest::newRow("a register too many") << "539" << "registers.40031=0" << "register 40031 is not in the 539's read (40001 to 40030)";
        QTest::newRow("a register too big") << "539" << "registers.40012=70000" << "register 40012 holds 70000, which is not from 0 to 65535";
        QTest::newRow("a register named oddly") << "539" << "registers.x=1" << "\"x\" is not a register number";
        // Two sets of registers are accepted for this model, 14 without the counters or all 22.
        // Dropping the last one leaves 21, which matches neither.
        QTest::newRow("half the counters") << "587" << "registers.40022=" << "neither the 587's read nor its read with the counters";
    }
    void snapshot_refusals()
    {
        QFETCH(QString, model);
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        const Model &m = *find_model(model);
        const QDateTime at(QDate(2024, 5, 2), QTime(14, 3, 11), QTimeZone(7200));
        // The starting file is valid, and the check that follows makes sure of it; otherwise a row
        // could be refused for a reason other than its own change.
        const auto s = make_snapshot(m, 5, 0, good(m), at);
        QVERIFY(s);
        QByteArray text = to_json(*s);
        if (change == u"cut") {
            text.truncate(text.size() / 2);
        } else if (change == u"array") {
            text = "[" + text + "]";
        } else {
            QJsonObject o = QJsonDocument::fromJson(text).object();
            const QString path = change.section(u'=', 0, 0);
            const QString value = change.section(u'=', 1);
            const QString key = path.section(u'.', -1);
            // QJsonObject is a value, so this is a copy. After the change it has to be put back
            // into the outer object, or the file would stay as it was.
            QJsonObject target = path.contains(u'.') ? o.value(path.section(u'.', 0, 0)).toObject() : o;
            if (value.isEmpty())
                target.remove(key);
            else
                target.insert(key, json(value));
            if (path.contains(u'.'))
                o.insert(path.section(u'.', 0, 0), target);
            else
                o = target;
            text = QJsonDocument(o).toJson();
        }
        const auto back = parse_snapshot(text);
        QVERIFY2(!back, "read");
        check_refusal(back.error(), refusal);
    }

    void differences()
    {
        const Model &m = *find_model("557");
        // Four pairs look different or are close calls: 2.5 and 2.500 are the same number, and
        // under ASCII "s" and "n" are both parity code 3, so neither may be reported.
        const Settings a = settings_of(R"({"ch0.power_up": 2.5, "ch1.slew": "immed.", "parity": "s", "protocol": "ASCII", "delay": 3})");
        const Settings b = settings_of(R"({"ch0.power_up": 2.500, "ch1.slew": "0.069", "parity": "n", "protocol": "ASCII", "name": "ABCD"})");
        const QList<Difference> d = diff(m, a, b);
        QStringList names;
        for (const Difference &e : d)
            names << QString("%1: %2 / %3").arg(e.name, compact(e.first), compact(e.second));
        // A setting present on one side only counts as a difference, with undefined for the other.
        // The result does not follow the order in which the settings were given.
        QCOMPARE(names, (QStringList{"name: undefined / \"ABCD\"", "delay: 3 / undefined", "ch1.slew: \"immed.\" / \"0.069\""}));

        const QDateTime now = QDateTime::currentDateTime();
        const auto s539 = make_snapshot(*find_model("539"), 5, 0, good(*find_model("539")), now).value();
        const auto s533 = make_snapshot(*find_model("533"), 5, 0, good(*find_model("533")), now).value();
        QCOMPARE(diff(s539, s533).error(), QString("the snapshots are of different models: 539 and 533"));
        Snapshot other = s539;
        // Only the setting is changed and the registers are left alone, so this also shows that
        // the comparison goes by the settings.
        other.settings["cjc_offset"] = -150;
        const auto d2 = diff(s539, other);
        QCOMPARE(d2->size(), 1);
        QCOMPARE(d2->first().name, QString("cjc_offset"));
    }

    // docs/catalogue.md is what relvo-catalogue-doc prints.
    void document_is_current()
    {
        QFile file(RELVO_SOURCE_DIR "/docs/catalogue.md");
        QVERIFY2(file.open(QIODevice::ReadOnly), "docs/catalogue.md is missing");
        const QString text = QString::fromUtf8(file.readAll());
        // Compared as a whole with QVERIFY2, so the failure message can give the command that
        // renews the document instead of two long texts.
        QVERIFY2(text == catalogue_document(),
                 "docs/catalogue.md differs from the catalogue: build relvo-catalogue-doc and run "
                 "build/catalogue/relvo-catalogue-doc > docs/catalogue.md");
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TstCatalogue)
#include "tst_catalogue.moc"
