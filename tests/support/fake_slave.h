// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A module without a wire, for decoding tests: a Link of the test's own whose
// TCP transport is answered at once by a register map. A page built on that
// link reads whatever the test puts into the registers.

#include "link/link.h"

#include <QLocale>
#include <QMap>
#include <QStringList>
#include <QTest>

namespace relvo::test {

class FakeSlave : public TcpIo, public LinkView {
public:
    FakeSlave();
    ~FakeSlave() override;

    Link link;
    // Register number (40001...) -> 16-bit value; unset registers read 0.
    QMap<int, int> registers;
    // Every request received, as hex text without the TCP header ("01 04 00 00 00 1E").
    QStringList requests;
    // When set, the next request gets these bytes (behind a header of their
    // length) instead of its answer.
    QByteArray next_reply;
    // Messages the link showed in txt_mess.
    QString mess;

    // TcpIo: answers functions 3 and 4 from the registers and echoes writes
    // (5, 6, 15, 16), storing what functions 6 and 16 write.
    bool is_connected() const override { return true; }
    void send(const QByteArray &bytes) override;
    // LinkView
    void set_txt_mess(const QString &s) override { mess = s; }
};

// The locale of the numbers that the pages show and read, for one test.
struct LocaleScope {
    explicit LocaleScope(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;
};

// What a control shows: the text of a line edit, label, button or group box,
// the current text of a list, "1"/"0" for an LED, a check box or a visible
// state named "name.visible" / "name.enabled".
QString shown(const QWidget *window, const QString &name);

// "40011=6; 40015=-250; 40012=0x0F" -> register values (negative ones as
// their 16-bit words).
QMap<int, int> register_map(const QString &text);
// Types every "control=text" of inputs into the window: the text of a line
// edit, the item of a list ("txt_Offset_2=-5; cmb_TipoMis_0=Pt1000").
void enter(QWidget *window, const QString &inputs);
// Every "control=text" of expected ("txt_Input_int_0=12.345; Led_8=1") that
// the window does not show, with what it shows instead.
QStringList mismatches(const QWidget *window, const QString &expected);

// Builds a page on a fake module holding these registers ("40011=6; ..."),
// presses Read and checks the requests it sent and what it shows
// ("txt_Input_int_0=12.345; Led_8=1").
template <class Page>
void check_decoding(const QString &registers, const QString &expected, const QStringList &requests)
{
    FakeSlave module;
    module.registers = register_map(registers);
    Page page(nullptr, module.link);
    page.cmd_leggi_Click();
    QCOMPARE(module.requests, requests);
    const QStringList wrong = mismatches(&page, expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

} // namespace relvo::test
