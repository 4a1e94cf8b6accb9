// SPDX-License-Identifier: GPL-3.0-or-later
// One source of truth: for every model and every setting, the requests a
// page sends when its controls write a value and the requests the
// catalogue's write plan builds for that value are the same, byte for byte.
// Each page reads a module without a wire that holds relvo-sim's registers
// of the model as it starts, takes one value in the control of the setting
// and writes it with the control's own action; the plan gets the same
// registers as the module's current ones.

#include "catalogue/plan.h"
#include "catalogue/to_request.h"
#include "pages/frm_521.h"
#include "pages/frm_525.h"
#include "pages/frm_527.h"
#include "pages/frm_539.h"
#include "pages/frm_539p.h"
#include "pages/frm_551.h"
#include "pages/frm_557.h"
#include "pages/frm_583.h"
#include "pages/frm_587.h"
#include "pages/frm_589.h"
#include "sim/module.h"
#include "support/fake_slave.h"
#include "support/message_capture.h"
#include "support/widgets.h"

#include <lumkey/lumkey.h>

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace relvo;
using namespace relvo::catalogue;
using namespace relvo::test;

namespace {

std::unique_ptr<ModulePage> page_for(const Model &m, Link &link)
{
    const QString &p = m.page;
    if (p == u"frm_539")
        return std::make_unique<frm_539>(nullptr, link);
    if (p == u"frm_539p")
        return std::make_unique<frm_539p>(nullptr, link);
    if (p == u"frm_521")
        return std::make_unique<frm_521>(nullptr, link);
    if (p == u"frm_525")
        return std::make_unique<frm_525>(nullptr, link);
    if (p == u"frm_527")
        return std::make_unique<frm_527>(nullptr, link);
    if (p == u"frm_583")
        return std::make_unique<frm_583>(nullptr, link);
    if (p == u"frm_587")
        return std::make_unique<frm_587>(nullptr, link);
    if (p == u"frm_589")
        return std::make_unique<frm_589>(nullptr, link);
    if (p == u"frm_551")
        return std::make_unique<frm_551>(nullptr, link);
    return std::make_unique<frm_557>(nullptr, link);
}

// The simulator's registers of the model as it starts, as at offset 0.
Registers simulated(const Model &m)
{
    const auto module = sim::Module::create(sim::find_model(m.name).value(), 1, 9600, false);
    Registers out;
    for (int i = 0; i < module->size(); ++i)
        out.insert(40001 + i, module->reg(i));
    return out;
}

// The page's action that sends the catalogue's write of a setting:
// "cmd_invia(5)", "Led(8)", "cmd_offset(c)" (c: the setting's channel).
QString action_of(const Model &m, const Item &i)
{
    if (i.coil > 0) {
        if (!i.page_writes_coil)
            return "cmb_allarme"; // the 521's alarm type
        // Led(n - 1) shows coil n; on the 587, Led(n + 63).
        return QString("Led(%1)").arg(i.coil + (m.page == u"frm_587" ? 63 : -1));
    }
    static const QMap<QString, QString> common = {{"name", "cmd_invia(0)"},    {"communication", "cmd_invia(1)"},
                                                  {"address", "cmd_invia(2)"}, {"delay", "cmd_invia(3)"},
                                                  {"wdt_timer", "cmd_invia(4)"}};
    static const QMap<QString, QMap<QString, QString>> by_page = {
        {"frm_539", {{"type", "cmd_invia(5)"}, {"mask", "cmd_invia(6)"}, {"cjc_offset", "cmd_invia(8)"}}},
        {"frm_525", {{"type", "cmd_invia(5)"}, {"mask", "cmd_invia(6)"}}},
        {"frm_539p", {{"types", "cmd_invia(5)"}, {"cjc_offset", "cmd_invia(8)"}}},
        {"frm_527", {{"types", "cmd_invia(5)"}}},
        {"frm_521",
         {{"type", "cmd_invia(5)"}, {"high_threshold", "cmd_invia(6)"}, {"low_threshold", "cmd_invia(7)"},
          {"cjc_offset", "cmd_invia(8)"}}},
        {"frm_583", {{"patterns", "cmd_invia(6)"}}},
        {"frm_589", {{"patterns", "cmd_invia(6)"}}},
        {"frm_551", {{"type_and_slew", "cmd_invia(5)"}, {"power_up", "cmd_invia(6)"}, {"safe", "cmd_invia(7)"}}},
        {"frm_557", {{"types", "cmd_invia_prog(c)"}}},
    };
    const QString &write = m.writes[i.write].name;
    if (common.contains(write))
        return common.value(write);
    if (by_page.value(m.page).contains(write))
        return by_page.value(m.page).value(write);
    // The writes of one channel's setting.
    static const QMap<QString, QString> by_channel = {
        {"offset", "cmd_offset(c)"}, {"power_up", "cmd_invia_pup(c)"}, {"slew", "cmd_invia_slr(c)"}};
    return by_channel.value(i.name.section(u'.', 1));
}

// The control that shows a setting on its page: "cmb_TipoMis_3", "Led_8".
QString control_of(const Model &m, const Item &i)
{
    static const QMap<QString, QString> common = {
        {"name", "txt_nome"},       {"baud", "cmb_baud"},           {"data_bits", "cmb_bit"},
        {"parity", "cmb_parity"},   {"protocol", "cmb_mode"},       {"address", "txt_add"},
        {"delay", "txt_delay"},     {"wdt_timer", "txt_wdt"},       {"type", "cmb_TipoMis"},
        {"mask", "txt_Abil"},       {"cjc_offset", "txt_Offset_cjc"}, {"high_threshold", "txt_Soglia_alta"},
        {"low_threshold", "txt_soglia_bassa"}, {"alarm_type", "cmb_allarme"}, {"power_up", "txt_powerup"},
        {"safe", "txt_safe"},       {"slew", "cmb_slewrate"}};
    if (common.contains(i.name))
        return common.value(i.name);
    if (i.coil > 0)
        return action_of(m, i).replace(QRegularExpression("^Led\\((\\d+)\\)$"), "Led_\\1");
    const QString what = i.name.section(u'.', 1);
    const QString c = QString::number(i.channel);
    if (what == u"type")
        return (m.page == u"frm_557" ? "cmb_out_" : "cmb_TipoMis_") + c;
    if (what == u"offset")
        return "txt_Offset_" + c;
    if (what == u"power_up")
        return "txt_pup_" + c;
    if (what == u"slew")
        return "cmb_slr_" + c;
    return {};
}

// A value to try: the text the page's control takes, the catalogue's value.
struct Trial {
    QString text;
    QJsonValue value;
};

// The values a setting is tried with: every text of its list (an item the
// page added for a code without a text as "code N"), the ends and a middle
// of its range (within what the page accepts too), both states of a flag.
QList<Trial> values_of(const Item &i, QWidget *page, const QString &control)
{
    QList<Trial> out;
    switch (i.kind) {
    case Kind::Choice: {
        const auto *list = child<QComboBox>(page, control);
        for (int k = 0; k < list->count(); ++k) {
            const QVariant code = list->itemData(k);
            const bool added = i.choices && code.isValid()
                               && std::none_of(i.choices->choices.begin(), i.choices->choices.end(),
                                               [&](const Choice &c) { return c.text == list->itemText(k); });
            out.append({list->itemText(k), added ? QJsonValue(QString("code %1").arg(code.toInt())) : list->itemText(k)});
        }
        break;
    }
    case Kind::Number: {
        const double low = i.decimals == 3 ? 0 : i.min; // the pages write no negative thousandths
        const double scale = std::pow(10, i.decimals);
        for (double v : {low, i.max, std::round((low + i.max) / 3 * scale) / scale})
            out.append({QString::number(v, 'f', QLocale::FloatingPointShortest), v});
        break;
    }
    case Kind::Flag:
        out.append(Trial{"1", true});
        out.append(Trial{"0", false});
        break;
    case Kind::Text4:
        for (const char *t : {"ABCD", "z9!~"})
            out.append(Trial{t, t});
        break;
    case Kind::HexByte:
        for (const char *t : {"00", "FF", "3c"})
            out.append(Trial{t, t});
        break;
    default:
        break;
    }
    return out;
}

// Registers that hold more than the simulator starts with: an ASCII line of
// 38400 baud, 7 bits, odd parity; bits beside the settings' own; codes
// without a text; types and slew rates that differ from channel to channel.
Registers busy(const Model &m, Registers r)
{
    static const QMap<QString, QMap<int, int>> by_page = {
        {"frm_539", {{40011, 0x0F06}, {40012, 0xAA5A}}},
        {"frm_525", {{40011, 0x0F17}, {40012, 0x5503}}},
        {"frm_539p", {{40011, 0x6A81}, {40012, 0x0F05}}},
        {"frm_527", {{40011, 0x0E23}, {40012, 0x00A5}, {40031, 0xFFF6}}},
        {"frm_521", {{40018, 0x0117}, {40019, 0x5A3C}}},
        {"frm_583", {{40012, 0x0AF0}}},
        {"frm_589", {{40012, 0x0AF0}}},
        {"frm_587", {{40010, 0x5AA5}}},
        {"frm_551", {{40016, 0x0501}, {40011, 2500}}},
        {"frm_557", {{40012, 0x3A0C}, {40013, 0x7BE1}, {40014, 0xFFA5}}},
    };
    r[40006] = 0x25;
    const QMap<int, int> more = by_page.value(m.page);
    for (auto it = more.begin(); it != more.end(); ++it)
        r[it.key()] = it.value();
    return r;
}

// Puts the value into the page's control as a user would.
void enter_value(ModulePage *page, const Item &i, const QString &control, const Trial &t)
{
    if (i.kind == Kind::Flag) {
        child<Lumkey>(page, control)->setValue(t.value.toBool());
        return;
    }
    if (auto *list = page->findChild<QComboBox *>(control)) {
        list->setCurrentText(t.text);
        // The page's own reaction to a choice.
        if (control == u"cmb_mode")
            page->cmb_mode_Click();
        if (auto *p = qobject_cast<frm_551 *>(page); p && control == u"cmb_TipoMis")
            p->cmb_TipoMis_Click();
        return;
    }
    child<QLineEdit>(page, control)->setText(t.text);
}

// Runs the page's action that writes the setting.
void run_action(ModulePage *page, const Item &i, const QString &action)
{
    static const QRegularExpression form("^(\\w+)\\((\\w+)\\)$");
    const auto match = form.match(action);
    const QString name = match.hasMatch() ? match.captured(1) : action;
    const int index = !match.hasMatch() ? -1 : match.captured(2) == u"c" ? i.channel : match.captured(2).toInt();
    if (name == u"cmd_invia")
        page->cmd_invia_Click(index);
    else if (name == u"Led")
        page->Led_Click(index);
    else if (name == u"cmb_allarme")
        static_cast<frm_521 *>(page)->cmb_allarme_Click();
    else if (name == u"cmd_offset")
        static_cast<frm_527 *>(page)->cmd_offset_Click(index);
    else if (name == u"cmd_invia_prog")
        static_cast<frm_557 *>(page)->cmd_invia_prog_Click(index);
    else if (name == u"cmd_invia_pup")
        static_cast<frm_557 *>(page)->cmd_invia_pup_Click(index);
    else if (name == u"cmd_invia_slr")
        static_cast<frm_557 *>(page)->cmd_invia_slr_Click(index);
    else
        qFatal("no page action %s", qPrintable(action));
}

bool is_write(const QString &request)
{
    const QString function = request.section(u' ', 1, 1);
    return function == u"05" || function == u"06" || function == u"0F" || function == u"10";
}

} // namespace

class TstCataloguePages : public QObject {
    Q_OBJECT

private slots:
    void same_requests_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("busy");
        for (const bool b : {false, true}) {
            for (const Model &m : models())
                QTest::newRow(qPrintable(m.name + (b ? " busy" : ""))) << m.name << 0 << b;
            QTest::newRow(b ? "587 busy at offset 4" : "587 at offset 4") << "587" << 4 << b;
        }
    }
    void same_requests()
    {
        QFETCH(QString, model);
        QFETCH(int, offset);
        QFETCH(bool, busy);
        LocaleScope c_locale(QLocale::c());
        MessageCapture boxes;
        const Model &m = *find_model(model);
        const Registers base = busy ? ::busy(m, simulated(m)) : simulated(m);
        FakeSlave module;
        module.link.fast_replies = true; // a TCP reply ends when it is whole, with no pause
        const auto page = page_for(m, module.link);
        if (auto *p = qobject_cast<frm_587 *>(page.get()))
            p->offset->setText(QString::number(offset));

        // The module holds the base registers (the 587's at its offset); the page shows them.
        const auto read_base = [&] {
            module.registers.clear();
            for (auto it = base.begin(); it != base.end(); ++it)
                module.registers.insert(it.key() == 40001 ? 40001 : it.key() + offset, it.value());
            page->cmd_leggi_Click();
            module.requests.clear();
        };
        int checked = 0;
        for (const Item &i : m.settings) {
            if (i.write < 0)
                continue;
            const QString control = control_of(m, i);
            QVERIFY2(!control.isEmpty(), qPrintable("no control for " + i.name));
            read_base();
            int tried = 0;
            for (const Trial &t : values_of(i, page.get(), control)) {
                read_base();

                Settings values{{i.name, t.value}};
                // What a choice sets beside itself on the page: ASCII takes parity "s";
                // an output type on the 551 page starts its slew list again at "Immed.".
                if (i.name == u"protocol" && t.text == u"ASCII")
                    values.insert("parity", "s");
                if (m.name == u"551" && i.name == u"type")
                    values.insert("slew", "Immed.");
                const auto plan = plan_writes(m, values, base, {.line_settings = true, .offset = offset});
                QStringList expected;
                if (plan)
                    for (const ModbusRequest &r : plan->requests)
                        expected << QString::fromLatin1(to_request(r, 1).adu.toHex(' ').toUpper());

                enter_value(page.get(), i, control, t);
                run_action(page.get(), i, action_of(m, i));
                QStringList sent;
                for (const QString &r : module.requests)
                    if (is_write(r))
                        sent << r;
                const QString what = QString("%1 = %2").arg(i.name, t.text);
                // What the catalogue refuses ("Pot 500"), the page refuses too.
                QVERIFY2(plan || (!boxes.messages.isEmpty() && sent.isEmpty()), qPrintable(what + ": " + (plan ? QString() : plan.error())));
                QVERIFY2(!plan || boxes.messages.isEmpty(), qPrintable(what + ": " + boxes.texts().join("; ")));
                boxes.clear();
                QVERIFY2(sent == expected, qPrintable(QString("%1: the page sent %2, the plan %3")
                                                          .arg(what, sent.join(", "),
                                                               expected.join(", "))));
                ++tried;
            }
            QVERIFY2(tried > 0, qPrintable("no value of " + i.name + " tried"));
            ++checked;
        }
        QVERIFY(checked > 0);
    }
};

QTEST_MAIN(TstCataloguePages)
#include "tst_catalogue_pages.moc"
