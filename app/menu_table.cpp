// The menu items of the main window, in menu order: each names the window it
// opens, the model of a page and, for a page shared by several models, what
// the item sets up before showing it. Adding a window is one row here.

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
#include "search/frm_search.h"
#include "app/app.h"
#include "widgets/controls.h"
#include "shell/frmAbout.h"
#include "shell/windows.h"
#include "tools/frm_dialoga.h"
#include "tools/frm_traffic.h"

namespace relvo {

namespace {

template <class W>
WindowFactory make()
{
    return [] { return new W; };
}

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

const QString in = QStringLiteral("mnu_analog_in");
const QString dio = QStringLiteral("mnu_digital");
const QString out = QStringLiteral("mnu_analog_out");
const QString tools = QStringLiteral("mnu_tools");

} // namespace

void install_windows()
{
    install_menu_items({
        // action, caption, menu, window, model, set-up, factory
        {"mnu_521", "ORVA 521", in, "frm_521", "521", {}, make<frm_521>()},
        {"mnu_525", "ORVA 525", in, "frm_525", "525", {}, make<frm_525>()},
        {"mnu_531", "ORVA 531", in, "frm_539", "531",
         analog_in("ORVA 531 - 4 Analog Inputs", "ORVA 531", false, false), make<frm_539>()},
        {"mnu_533", "ORVA 533", in, "frm_539", "533",
         analog_in("ORVA 533 - 4 Tc/mV Inputs", "ORVA 533", false, true), make<frm_539>()},
        {"mnu_537", "ORVA 537", in, "frm_539", "537",
         analog_in("ORVA 537 - 8 Analog Inputs", "ORVA 537", true, false), make<frm_539>()},
        {"mnu_539", "ORVA 539", in, "frm_539", "539",
         analog_in("ORVA 539 - 8 Tc/mV Inputs", "ORVA 539", true, true), make<frm_539>()},
        {"mnu_539p", "ORVA 539 P", in, "frm_539p", "539p", {}, make<frm_539p>()},
        {"mnu_525p", "ORVA 527", in, "frm_527", "527", {}, make<frm_527>()},
        {"mnu_581", "ORVA 581", dio, "frm_583", "581",
         digital_io("ORVA 581 - 4 Digital Inputs / 4 Relay Outputs", "ORVA 581", false), make<frm_583>()},
        {"mnu_583", "ORVA 583", dio, "frm_583", "583",
         digital_io("ORVA 583 - 4 Digital Inputs / 8 NPN Transistor Outputs", "ORVA 583", true), make<frm_583>()},
        {"mnu_587", "ORVA 587", dio, "frm_587", "587", {}, make<frm_587>()},
        {"mnu_589", "ORVA 589", dio, "frm_589", "589", {}, make<frm_589>()},
        {"mnu_551", "ORVA 551", out, "frm_551", "551", {}, make<frm_551>()},
        {"mnu_553", "ORVA 553", out, "frm_557", "553", analog_out("ORVA 553 - 2 Analog Outputs", "ORVA 553", 2, true), make<frm_557>()},
        {"mnu_557", "ORVA 557", out, "frm_557", "557", analog_out("ORVA 557 - 4 Analog Outputs", "ORVA 557", 4, true), make<frm_557>()},
        {"mnu_559", "ORVA 559", out, "frm_557", "559", analog_out("ORVA 559 - 8 Analog Outputs", "ORVA 559", 8, false), make<frm_557>()},
        {"mnu_dialoga", "Terminal", tools, "frm_dialoga", "", {}, make<frm_dialoga>()},
        {"mnu_search", "Search", tools, "frm_search", "", {}, make<frm_search>()},
        {"mnu_traffic", "Traffic", tools, "frm_traffic", "", {}, make<frm_traffic>()},
        {"mnu_help", "?", "", "frmAbout", "", {}, make<frmAbout>()},
    });
}

} // namespace relvo
