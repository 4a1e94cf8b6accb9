#include "shell/windows.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace relvo {

QStringList indexed(const QString &name, int first, int last)
{
    QStringList out;
    for (int i = first; i <= last; ++i)
        out << QStringLiteral("%1_%2").arg(name).arg(i);
    return out;
}

namespace {

QStringList channel_controls(int first, int last)
{
    QStringList out;
    for (const char *name : {"Label13", "txt_Input_int", "Led", "Label14", "txt_Input_sync"})
        out += indexed(QString::fromLatin1(name), first, last);
    return out;
}

ModelSetup analog_in(const QString &caption, const QString &tag, bool eight_channels, bool tc_inputs)
{
    ModelSetup s;
    s.caption = caption;
    s.texts = {{QStringLiteral("Label2"), tag}};
    s.shown = channel_controls(0, 3);
    (eight_channels ? s.shown : s.hidden) += channel_controls(4, 7);
    (tc_inputs ? s.enabled : s.disabled) << QStringLiteral("cmb_TipoMis");
    (tc_inputs ? s.shown : s.hidden) << QStringLiteral("Frame1");
    return s;
}

ModelSetup analog_out(const QString &caption, const QString &tag, int channels, bool enable_types)
{
    ModelSetup s;
    s.caption = caption;
    s.texts = {{QStringLiteral("Label2_11"), tag}};
    s.shown = indexed(QStringLiteral("Frame1"), 0, channels - 1);
    if (channels < 8)
        s.hidden = indexed(QStringLiteral("Frame1"), channels, 7);
    if (enable_types)
        s.enabled = indexed(QStringLiteral("cmb_out"), 0, 7);
    return s;
}

ModelSetup digital_io(const QString &caption, const QString &tag, bool eight_outputs)
{
    ModelSetup s;
    s.caption = caption;
    s.texts = {{QStringLiteral("Label2"), tag}};
    (eight_outputs ? s.shown : s.hidden) << indexed(QStringLiteral("Label3"), 16, 19)
                                         << indexed(QStringLiteral("Led"), 20, 23);
    return s;
}

QHash<QString, WindowFactory> &factories()
{
    static QHash<QString, WindowFactory> f;
    return f;
}

} // namespace

const QList<MenuEntry> &menu_entries()
{
    static const QList<MenuEntry> entries = {
        {"mnu_521", "frm_521", {}},
        {"mnu_525", "frm_525", {}},
        {"mnu_531", "frm_539", analog_in("ORVA 531 - 4 Analog Inputs", "ORVA 531", false, false)},
        {"mnu_533", "frm_539", analog_in("ORVA 533 - 4 Tc/mV Inputs", "ORVA 533", false, true)},
        {"mnu_537", "frm_539", analog_in("ORVA 537 - 8 Analog Inputs", "ORVA 537", true, false)},
        {"mnu_539", "frm_539", analog_in("ORVA 539 - 8 Tc/mV Inputs", "ORVA 539", true, true)},
        {"mnu_539p", "frm_539p", {}},
        {"mnu_525p", "frm_527", {}},
        {"mnu_581", "frm_583", digital_io("ORVA 581 - 4 Digital Inputs / 4 Relay Outputs", "ORVA 581", false)},
        {"mnu_583", "frm_583",
         digital_io("ORVA 583 - 4 Digital Inputs / 8 NPN Transistor Outputs", "ORVA 583", true)},
        {"mnu_587", "frm_587", {}},
        {"mnu_589", "frm_589", {}},
        {"mnu_551", "frm_551", {}},
        {"mnu_553", "frm_557", analog_out("ORVA 553 - 2 Analog Outputs", "ORVA 553", 2, true)},
        {"mnu_557", "frm_557", analog_out("ORVA 557 - 4 Analog Outputs", "ORVA 557", 4, true)},
        {"mnu_559", "frm_557", analog_out("ORVA 559 - 8 Analog Outputs", "ORVA 559", 8, false)},
        {"mnu_dialoga", "frm_dialoga", {}},
        {"mnu_search", "frm_search", {}},
        {"mnu_help", "frmAbout", {}},
    };
    return entries;
}

void apply_setup(QWidget *window, const ModelSetup &setup)
{
    const auto each = [window](const QStringList &names, auto &&action) {
        for (const QString &name : names)
            if (auto *w = window->findChild<QWidget *>(name))
                action(w);
    };
    window->setWindowTitle(setup.caption);
    for (const auto &[name, text] : setup.texts) {
        auto *w = window->findChild<QWidget *>(name);
        if (auto *l = qobject_cast<QLabel *>(w))
            l->setText(text);
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            b->setText(text);
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            g->setTitle(text);
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            e->setText(text);
    }
    each(setup.shown, [](QWidget *w) { w->setVisible(true); });
    each(setup.hidden, [](QWidget *w) { w->setVisible(false); });
    each(setup.enabled, [](QWidget *w) { w->setEnabled(true); });
    each(setup.disabled, [](QWidget *w) { w->setEnabled(false); });
}

void register_window(const QString &name, WindowFactory factory)
{
    factories().insert(name, std::move(factory));
}

WindowFactory window_factory(const QString &name)
{
    return factories().value(name);
}

} // namespace relvo
