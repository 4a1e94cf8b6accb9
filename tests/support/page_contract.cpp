// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/page_contract.h"

#include "link/link.h"
#include "link/windows_form.h"
#include "shell/frm_MDI.h"
#include "support/widgets.h"

#include <lumkey/lumkey.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace relvo::test {

namespace {

// Tests the behaviour that module pages share, with contract() giving the registers, frames and
// texts in which they differ. initTestCase() starts one simulated bus with a module at each of
// these addresses, and init() clears the record before each test. A test opens the page from its
// menu, works its controls and compares the frames sent and the values shown. The modules live on
// from test to test, so writes that would move one go to the silent address.
constexpr int plain = 101, named = 102, decimal = 103, letter_a = 104, ascii = 105, silent = 106;

} // namespace

// Runs the action once, when the condition first holds, looking every 10 ms. It returns at once
// and needs a running event loop, so tests call it before an action that blocks in one. The timer
// belongs to the context and goes with it.
void when(QObject *context, std::function<bool()> condition, std::function<void()> action)
{
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, condition = std::move(condition), action = std::move(action)] {
        if (!condition())
            return;
        // Stopped before the action, which may run an event loop of its own where the timer would
        // fire again. It is deleted later because this code runs inside its signal.
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start(10);
}

namespace {

// Pads to two digits, 7 giving "07", but does not cut larger values, so callers split words into
// bytes first.
QString hex(int v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QChar(u'0')).toUpper();
}

// "AA 06 00 07 00 FF " for function 6 at register reg of address a.
QString write6(int a, int reg, int value)
{
    // Frames count registers from 0: 40008 goes out as 7, "00 07".
    const int r = reg - 40001;
    return QStringLiteral("%1 06 %2 %3 %4 %5 ").arg(hex(a), hex(r >> 8), hex(r & 0xFF), hex(value >> 8), hex(value & 0xFF));
}

} // namespace

// The address is set after prepare(), so the one asked for stands whatever the preparation did. A
// menu item that opens no page ends the whole test program.
ModulePage *PageContractSuite::page(int address)
{
    auto *p = bus.open<ModulePage>(contract().menu);
    if (!p)
        qFatal("the menu item %s opens no page", qPrintable(contract().menu));
    prepare(p);
    p->Indirizzo->setText(QString::number(address));
    return p;
}

// Closes the page and waits until its window is gone before opening it again, so that the new page
// holds nothing from earlier reads. The name is kept because the page pointer does not outlive the
// close.
ModulePage *PageContractSuite::fresh_page(int address)
{
    const QString name = page(address)->objectName();
    close_window(bus.mdi()->window(name));
    if (!QTest::qWaitFor([&] { return !bus.mdi()->window(name); }))
        qFatal("the page %s does not close", qPrintable(name));
    return page(address);
}

// "AA" stands for the module address: for 101 it becomes "65". It is replaced wherever it occurs,
// so a contract frame cannot carry AA as data.
QStringList PageContractSuite::read_frames(int address) const
{
    QStringList out;
    for (const QString &f : contract().read)
        out << QString(f).replace(QStringLiteral("AA"), hex(address));
    return out;
}

void PageContractSuite::initTestCase()
{
    const PageContract c = contract();
    const auto module = [&](int a, const QString &line = QStringLiteral(":9600")) {
        return QStringList{"--module", QStringLiteral("%1@%2%3").arg(c.model).arg(a).arg(line)};
    };
    const auto set = [&](int a, int reg, int v) {
        return QStringList{"--set", QStringLiteral("%1:%2=0x%3").arg(a).arg(reg).arg(v, 4, 16, QChar(u'0'))};
    };
    // Distance of the common block from 40001: a block at 40101 gives 100. Register numbers
    // written for a block at 40001, the watchdog's among them, are moved by it.
    const int shift = c.block_base - 40001;
    // The version words 0x312E and 0x3048 hold "1.0H" in reading order, while the name words
    // 0x4241 and 0x4443 hold "ABCD" with the first letter in the low byte. The decimal module has
    // the bytes 1 to 4 as its version, which are no printable text.
    QStringList args = module(plain) + module(named) + set(named, c.block_base + 1, 0x312E)
        + set(named, c.block_base + 2, 0x3048) + set(named, c.block_base + 3, 0x4241)
        + set(named, c.block_base + 4, 0x4443) + set(named, c.block_base + 7, 20)
        + set(named, c.wdt_register + shift, 30) + module(decimal) + set(decimal, c.block_base + 1, 0x0102)
        + set(decimal, c.block_base + 2, 0x0304) + module(letter_a) + set(letter_a, c.block_base + 1, 0x312E)
        + set(letter_a, c.block_base + 2, 0x3041) + module(ascii, QStringLiteral(":9600:ascii")) + module(silent)
        + QStringList{"--fault", QStringLiteral("%1:silent").arg(silent)};
    QVERIFY2(bus.start(args + page_modules()), qPrintable(bus.error()));
}

// Tests start with no recorded frames and with the stop flag as a finished loop leaves it.
void PageContractSuite::init()
{
    bus.clear();
    link().stop_flag = 1;
}

void PageContractSuite::contract_read()
{
    MessageCapture boxes;
    ModulePage *p = page(plain);
    p->cmd_leggi_Click();
    // With the capture in place an unexpected box is recorded and reported here instead of waiting
    // for a user.
    QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
    QCOMPARE(bus.txt_mess(), QString());
    QStringList sent;
    for (const QString &f : bus.frames)
        sent << crc_free(f);
    QCOMPARE(sent, read_frames(plain));
    QCOMPARE(p->txt_add->text(), QString::number(plain));
    QCOMPARE(p->cmb_baud->currentText(), QString("9600"));
    QCOMPARE(p->cmb_bit->currentText(), QString("8"));
    QCOMPARE(p->cmb_mode->currentText(), QString("RTU"));
    QCOMPARE(p->cmb_parity->currentText(), QString("n"));
}

void PageContractSuite::contract_common_block_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("version");
    QTest::newRow("1.0H") << named << "1.0H";
    QTest::newRow("bytes 1 2 3 4") << decimal << "1234";
    // Pages differ on a version ending in A: some show the text, the others its four bytes in
    // decimal, 49 46 48 65 run together.
    QTest::newRow("1.0A") << letter_a << (contract().version_A_is_text ? "1.0A" : "49464865");
}

void PageContractSuite::contract_common_block()
{
    QFETCH(int, address);
    QFETCH(QString, version);
    ModulePage *p = page(address);
    p->cmd_leggi_Click();
    QCOMPARE(p->txt_vers->text(), version);
    // Only this module was given a name, a delay and a timer value at the start.
    if (address == named) {
        QCOMPARE(p->txt_nome->text(), QString("ABCD"));
        QCOMPARE(p->txt_delay->text(), QString("20"));
        QCOMPARE(p->txt_wdt->text(), QString("30"));
    }
}

// Code 3 of the parity shows "s" or "n" by the protocol shown at that moment:
// the pages that decode the protocol first show "s" at once, the others
// after a second Read.
void PageContractSuite::contract_mode_and_parity_order()
{
    ModulePage *p = page(plain);
    p->cmd_leggi_Click();
    // This read leaves RTU on the page, without which the order of decoding in the next one would
    // not show.
    QCOMPARE(p->cmb_mode->currentText(), QString("RTU"));
    QVERIFY(bus.use_mode("ASCII"));
    p->Indirizzo->setText(QString::number(ascii));
    p->cmd_leggi_Click();
    QCOMPARE(bus.txt_mess(), QString());
    QCOMPARE(p->cmb_mode->currentText(), QString("ASCII"));
    QCOMPARE(p->cmb_parity->currentText(), QString(contract().mode_before_parity ? "s" : "n"));
    QVERIFY(p->cmb_parity->isEnabled() && p->cmb_bit->isEnabled());
    p->cmd_leggi_Click();
    QCOMPARE(p->cmb_parity->currentText(), QString("s"));
    // The bus is shared, and the tests that follow talk to RTU modules again.
    QVERIFY(bus.use_mode("RTU"));
}

void PageContractSuite::contract_writes_data()
{
    const PageContract c = contract();
    const int shift = c.block_base - 40001;
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("frame");
    // The name starts at the block's fourth register: with a block at 40001 this is 3, sent as "00
    // 03".
    const int name_reg = 40004 + shift - 40001;
    // Of the six letters only ABCD goes out, in two registers and four bytes, each pair swapped:
    // 42 41 44 43.
    QTest::newRow("name of 6 writes 4")
        << plain << "txt_nome" << "ABCDEF" << 0
        << QStringLiteral("%1 10 %2 %3 00 02 04 42 41 44 43 ").arg(hex(plain), hex(name_reg >> 8), hex(name_reg & 0xFF));
    // 255 is the highest delay accepted; the refusals try 256.
    QTest::newRow("delay 255") << plain << "txt_delay" << "255" << 3 << write6(plain, 40008 + shift, 255);
    QTest::newRow("timer 0") << plain << "txt_wdt" << "0" << 4 << write6(plain, c.wdt_register + shift, 0);
    // These would move the module: they go to the one that never answers.
    QTest::newRow("address 12.4") << silent << "txt_add" << "12.4" << 2 << write6(silent, 40007 + shift, 12);
    // contract_writes() sets the other three lists to 9600, 8 and e, which together with ASCII
    // make the word 0x1B.
    QTest::newRow("communication") << silent << "cmb_mode" << "ASCII" << 1 << write6(silent, 40006 + shift, 0x1B);
}

void PageContractSuite::contract_writes()
{
    QFETCH(int, address);
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(int, button);
    QFETCH(QString, frame);
    ModulePage *p = page(address);
    // The communication word is made from four lists, and an empty one would be refused, so the
    // test fills them all.
    if (control == "cmb_mode") {
        p->cmb_baud->setCurrentText("9600");
        p->cmb_bit->setCurrentText("8");
        p->cmb_parity->setCurrentText("e");
        p->cmb_mode->setCurrentText(text);
    } else {
        child<QLineEdit>(p, control)->setText(text);
    }
    p->cmd_invia[button]->click();
    QVERIFY(!bus.frames.isEmpty());
    QCOMPARE(crc_free(bus.frames[0]), frame);
    // value() gives an empty text for a frame that was not sent, so a missing read fails the
    // comparison instead of reading past the list.
    if (contract().read_after_write)
        QCOMPARE(crc_free(bus.frames.value(1)), read_frames(address).value(0));
    else
        QCOMPARE(bus.frames.size(), 1);
}

void PageContractSuite::contract_refusals_data()
{
    const PageContract c = contract();
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("message");
    QTest::newRow("name of 3") << "txt_nome" << "ABC" << 0 << "Name length must be 4 characters";
    QTest::newRow("name with a tab") << "txt_nome" << "AB\tD" << 0 << "The name must not hold control characters";
    for (const QString &a : c.refused_addresses)
        QTest::newRow(qPrintable("address " + a)) << "txt_add" << a << 2 << c.address_refusal;
    // Too large a number has its own message; a negative one is refused like a text that is no
    // number.
    QTest::newRow("delay 256") << "txt_delay" << "256" << 3 << "Delay must be <= 255";
    QTest::newRow("delay -1") << "txt_delay" << "-1" << 3 << "Delay must be a number from 0 to 255";
    QTest::newRow("delay text") << "txt_delay" << "x" << 3 << "Delay must be a number from 0 to 255";
    QTest::newRow("timer 300") << "txt_wdt" << "300" << 4 << "Timer must be <= 255";
    // Button 3 writes the delay, which contract_refusals() has made valid, so only the address can
    // be the reason for the refusal.
    QTest::newRow("address box abc") << "Indirizzo" << "abc" << 3
                                     << "The module address \"abc\" is not a whole number from 0 to 255";
    QTest::newRow("address box, a long text quoted to 40 characters")
        << "Indirizzo" << QString(60, 'x') << 3
        << "The module address \"" + QString(40, 'x') + "...\" is not a whole number from 0 to 255";
}

void PageContractSuite::contract_refusals()
{
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(int, button);
    QFETCH(QString, message);
    MessageCapture boxes;
    ModulePage *p = page(plain);
    // A valid delay for the rows that spoil the address box; the delay rows overwrite it on the
    // next line.
    p->txt_delay->setText("10");
    child<QLineEdit>(p, control)->setText(text);
    p->cmd_invia[button]->click();
    QCOMPARE(boxes.texts(), QStringList{message});
    QCOMPARE(boxes.messages[0].icon, MsgIcon::None);
    QCOMPARE(boxes.messages[0].title, QString("ORVA770 Modbus"));
    QVERIFY(bus.frames.isEmpty());
    QCOMPARE(child<QLineEdit>(p, control)->text(), text); // kept as typed
}

// A page that was never read has nothing to write: every write of it is
// refused with a message and nothing goes out (empty lists would send a
// communication word of 0 and drop the module off the bus).
void PageContractSuite::contract_nothing_written_before_a_read()
{
    // Earlier tests may have read the page, and its filled controls would then allow the writes.
    ModulePage *p = fresh_page(plain);
    MessageCapture boxes;
    QStringList sent;
    for (auto it = p->cmd_invia.cbegin(); it != p->cmd_invia.cend(); ++it) {
        if (!it.value()->isEnabled())
            continue; // a button nobody can press
        boxes.clear();
        bus.clear();
        it.value()->click();
        // A button is reported if it sent anything or did not show exactly one message.
        if (!bus.frames.isEmpty() || boxes.messages.size() != 1)
            sent << QString::number(it.key());
    }
    QVERIFY2(sent.isEmpty(), qPrintable("writes not refused: " + sent.join(", ")));
    boxes.clear();
    p->cmd_invia[1]->click();
    QCOMPARE(boxes.texts(),
             QStringList{"The communication setting Baud Rate holds no value: Read the module first or enter one"});
}

void PageContractSuite::contract_read_trap()
{
    MessageCapture boxes;
    ModulePage *p = page(plain);
    p->Indirizzo->setText("abc");
    p->cmd_start_Click(); // the first Read fails at once and ends the loop
    QCOMPARE(boxes.texts(), QStringList{"The module address \"abc\" is not a whole number from 0 to 255"});
    // A failed read is reported as critical under the title RELVO, unlike a refused write, which
    // has no icon and the title ORVA770 Modbus.
    QCOMPARE(boxes.messages[0].icon, MsgIcon::Critical);
    QCOMPARE(boxes.messages[0].title, QString("RELVO"));
    QCOMPARE(link().stop_flag, 1);
    QVERIFY(bus.frames.isEmpty());
    QVERIFY(p->cmd_leggi->isEnabled());
}

void PageContractSuite::contract_sync()
{
    ModulePage *p = page(plain);
    const auto value = contract().sync_value;
    // The button must exist exactly on the pages whose contract gives a sync value; for the others
    // the test ends here.
    QCOMPARE(p->findChild<QPushButton *>("cmd_sync") != nullptr, value.has_value());
    if (!value)
        return;
    p->cmd_sync->click();
    QCOMPARE(bus.frames.size(), 1);
    // The frame goes to address 255, not to the module in the address box, and writes register
    // 40001.
    QCOMPARE(crc_free(bus.frames[0]), write6(255, 40001, *value));
    QCOMPARE(windows_form().wait_reply, true);
}

void PageContractSuite::contract_led_click()
{
    const PageContract c = contract();
    MessageCapture boxes;
    ModulePage *p = page(plain);
    p->cmd_leggi_Click();
    Lumkey *led = p->Led.value(c.led);
    QVERIFY(led);
    // The coil keeps its state between tests, so the expected frame follows from what the LED
    // shows now.
    const bool before = led->Value();
    // Drops the frames of the read, so that frame 0 is the write caused by the click.
    bus.clear();
    QTest::mouseClick(led, Qt::LeftButton);
    // Function 5 sends FF 00 to switch a coil on and 00 00 to switch it off: a lit LED expects "00
    // 00".
    QCOMPARE(crc_free(bus.frames.value(0)),
             QStringLiteral("%1 05 00 %2 %3 00 ").arg(hex(plain), hex(c.led_coil), before ? "00" : "FF"));
    if (c.led_read_after) {
        QCOMPARE(crc_free(bus.frames.value(1)), read_frames(plain).value(0));
        QCOMPARE(led->Value(), !before); // the module reports the coil as written
    } else {
        QCOMPARE(bus.frames.size(), 1);
    }
    QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
}

void PageContractSuite::contract_start_disables_and_failure_ends_the_loop()
{
    const PageContract c = contract();
    ModulePage *p = page(plain);
    QStringList wrong;
    bool looked = false;
    // Once a pass is over: look at the groups, then point the loop at the
    // module that never answers.
    when(this, [&] { return !p->Text1->text().isEmpty(); }, [&] {
        for (const QString &name : c.start_disables + QStringList{"cmd_leggi"})
            if (child<QWidget>(p, name)->isEnabled())
                wrong << name + " enabled";
        // Groups that only Stop lists must stay usable during polling; those in both lists were
        // checked above as disabled.
        for (const QString &name : c.stop_enables)
            if (!c.start_disables.contains(name) && !child<QWidget>(p, name)->isEnabled())
                wrong << name + " disabled";
        looked = true;
        // The loop takes the address from the box again, so a following pass meets the silent
        // module and ends with a timeout.
        p->Indirizzo->setText(QString::number(silent));
    });
    // Text1 is filled after a pass. A text left from an earlier run would set off the look before
    // this loop has done one.
    p->Text1->clear();
    p->cmd_start_Click();
    // Had the look never happened, the list of wrong groups would be empty and prove nothing.
    QVERIFY(looked);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
    QCOMPARE(bus.txt_mess(), QString("Timeout"));
    QCOMPARE(link().stop_flag, 1);
    for (const QString &name : c.stop_enables + QStringList{"cmd_leggi"})
        QVERIFY2(child<QWidget>(p, name)->isEnabled(), qPrintable(name));
}

void PageContractSuite::contract_stop_ends_the_loop()
{
    ModulePage *p = page(plain);
    // Set up before Start, whose call returns only after the loop ends. Two passes' worth of
    // frames show that the loop repeats before Stop is pressed.
    when(this, [&] { return bus.frames.size() >= 2 * read_frames(plain).size(); },
         [&] { QTest::mouseClick(p->cmd_stop, Qt::LeftButton); });
    p->cmd_start_Click();
    QVERIFY(bus.frames.size() >= 2);
    bool ok = false;
    // Strips either grouping mark, so "1,234" and "1.234" both read as 1234.
    const int ms = p->Text1->text().remove(',').remove('.').toInt(&ok);
    QVERIFY(ok && ms > 0);
    QVERIFY(p->cmd_leggi->isEnabled());
}

// A close while the page polls becomes Stop, then close; a close that
// arrives while the page waits for a reply (from a timer: a click would be
// held back) closes it once the exchange is over.
void PageContractSuite::contract_close_while_busy_data()
{
    QTest::addColumn<bool>("polling");
    QTest::newRow("while polling") << true;
    QTest::newRow("during an exchange") << false;
}

void PageContractSuite::contract_close_while_busy()
{
    QFETCH(bool, polling);
    // The silent module keeps the exchange open until its timeout, which leaves time for the close
    // to arrive in the middle. The QPointers turn null when the page and its window are deleted.
    QPointer<ModulePage> p = page(polling ? plain : silent);
    QPointer<QWidget> frame = p->parentWidget();
    const QString name = p->objectName();
    if (polling)
        when(this, [&] { return !p->Text1->text().isEmpty(); }, [&] { frame->close(); });
    else
        when(this, [&] { return link().in_transaction(); }, [&] { frame->close(); });
    p->Text1->clear();
    if (polling)
        p->cmd_start_Click();
    else
        p->cmd_leggi_Click();
    QCOMPARE(link().stop_flag, 1);
    // The action has just returned, so the page must still exist here; the deletion may follow
    // only once the event loop runs, in the wait below.
    QVERIFY(p); // not freed under the running action
    QTRY_VERIFY(!frame);
    QVERIFY(!bus.mdi()->window(name));
}

} // namespace relvo::test
