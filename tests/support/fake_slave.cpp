// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fake_slave.h"
#include "link/windows_form.h"

#include "framing/framer.h"
#include "framing/framing.h"

#include <lumkey/lumkey.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace relvo::test {

// Answers a Link's requests from a register map instead of a socket, and turns "name=value" lists
// into registers, typed inputs and checks. The constructor attaches the object to its own link as
// transport and view; send() then receives each request, builds the reply and hands it back from
// the event loop, so a loop must run before the link sees an answer. On the page's side enter()
// fills controls, and mismatches() compares them through shown().
FakeSlave::FakeSlave()
{
    link.com_mode = Link::mode_tcp;
    windows_form(link).wait_reply = true;
    link.timeout_com = 1;
    link.stop_flag = 1;
    link.attach(nullptr, this, this);
}

FakeSlave::~FakeSlave()
{
    // The members are destroyed after this body, so the link lets go of its pointers to this
    // object while it is still whole.
    link.attach(nullptr, nullptr, nullptr);
}

void FakeSlave::send(const QByteArray &bytes)
{
    // What remains starts with the module address, then the function at 1 and the start address at
    // 2 and 3; there is no CRC.
    const QByteArray adu = bytes.mid(6); // the request behind the TCP header
    requests << QString::fromLatin1(adu.toHex(' ').toUpper());
    // Such requests are logged but get no reply and leave next_reply for a later one. The size
    // check also covers the fixed reads up to byte 5.
    if (adu.size() < 6 || static_cast<uint8_t>(adu[0]) == broadcast_address)
        return;
    // The casts keep bytes from 0x80 up from being sign-extended: FF 06 gives 65286.
    const auto u16 = [&](int i) { return static_cast<uint8_t>(adu[i]) << 8 | static_cast<uint8_t>(adu[i + 1]); };
    const int fc = static_cast<uint8_t>(adu[1]);
    const int address = u16(2);
    QByteArray reply = adu.left(2);
    switch (fc) {
    case 3:
    case 4: {
        const int count = u16(4);
        reply += static_cast<char>(count * 2);
        for (int i = 0; i < count; ++i) {
            // Addresses count from 0, so address 10 reads register 40011. value() does not insert
            // the registers it misses.
            const int v = registers.value(40001 + address + i);
            reply += static_cast<char>((v >> 8) & 0xFF);
            reply += static_cast<char>(v & 0xFF);
        }
        break;
    }
    case 6:
        registers[40001 + address] = u16(4);
        reply = adu.left(6);
        break;
    case 16:
        // The values start at byte 7, behind the quantity and the byte count. The second condition
        // stops at the last whole word of a request that was cut short.
        for (int i = 0; i < u16(4) && 7 + 2 * i + 1 < adu.size(); ++i)
            registers[40001 + address + i] = u16(7 + 2 * i);
        reply = adu.left(6);
        break;
    default:
        reply = adu.left(6);
        break;
    }
    // The override works once, and only after the switch, so a write has already changed the
    // registers even when its answer is replaced.
    if (!next_reply.isEmpty())
        reply = std::exchange(next_reply, QByteArray());
    // Delivered as a socket would: from the event loop, after the send, with
    // the request's transaction identifier.
    const uint16_t transaction = tcp_header(bytes) ? tcp_header(bytes)->transaction : 0;
    QTimer::singleShot(0, [this, frame = tcp_frame(reply, transaction)] { link.socket_data_arrived(frame); });
}

QString shown(const QWidget *window, const QString &name)
{
    if (name.endsWith(QStringLiteral(".visible")) || name.endsWith(QStringLiteral(".enabled"))) {
        const QString control = name.section(u'.', 0, 0);
        const auto *w = window->findChild<QWidget *>(control);
        if (!w)
            return QStringLiteral("<no control %1>").arg(control);
        // isVisibleTo() gives the control's own state even if the test never shows the window,
        // where isVisible() would be false.
        const bool on = name.endsWith(QStringLiteral(".visible")) ? w->isVisibleTo(window) : w->isEnabled();
        return on ? QStringLiteral("1") : QStringLiteral("0");
    }
    const auto *w = window->findChild<QWidget *>(name);
    if (const auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (const auto *c = qobject_cast<const QComboBox *>(w))
        return c->currentText();
    if (const auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (const auto *led = qobject_cast<const Lumkey *>(w))
        return const_cast<Lumkey *>(led)->Value() ? QStringLiteral("1") : QStringLiteral("0");
    // A check box is also a QAbstractButton, so it must be tried before the buttons or its caption
    // would be returned instead of its state.
    if (const auto *c = qobject_cast<const QCheckBox *>(w))
        return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (const auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (const auto *g = qobject_cast<const QGroupBox *>(w))
        return g->title();
    // A missing control fails the casts above as null and ends here too, so it turns up as a
    // readable mismatch.
    return QStringLiteral("<no control %1>").arg(name);
}

QMap<int, int> register_map(const QString &text)
{
    QMap<int, int> out;
    for (const QString &item : text.split(u';', Qt::SkipEmptyParts)) {
        const QString reg = item.section(u'=', 0, 0).trimmed();
        const QString value = item.section(u'=', 1).trimmed();
        bool ok = false;
        // "0x0F" gives 15 and -250 gives 65286. A text that is no number gives 0.
        const int v = value.startsWith(QStringLiteral("0x")) ? value.mid(2).toInt(&ok, 16) : value.toInt(&ok);
        out.insert(reg.toInt(), ok && v < 0 ? v + 65536 : v);
    }
    return out;
}

void enter(QWidget *window, const QString &inputs)
{
    for (const QString &item : inputs.split(u';', Qt::SkipEmptyParts)) {
        const QString name = item.section(u'=', 0, 0).trimmed();
        // Only the first "=" separates, and the text is not trimmed: blanks behind it are typed as
        // they stand.
        const QString text = item.section(u'=', 1);
        if (auto *e = window->findChild<QLineEdit *>(name))
            e->setText(text);
        else if (auto *c = window->findChild<QComboBox *>(name); c && c->findText(text) >= 0)
            c->setCurrentText(text);
        else
            qFatal("cannot enter \"%s\" into %s", qPrintable(text), qPrintable(name));
    }
}

QStringList mismatches(const QWidget *window, const QString &expected)
{
    QStringList out;
    for (const QString &item : expected.split(u';', Qt::SkipEmptyParts)) {
        const QString name = item.section(u'=', 0, 0).trimmed();
        const QString want = item.section(u'=', 1);
        const QString got = shown(window, name);
        if (got != want)
            out << QStringLiteral("%1: \"%2\", expected \"%3\"").arg(name, got, want);
    }
    return out;
}

} // namespace relvo::test
