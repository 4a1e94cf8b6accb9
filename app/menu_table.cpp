// The menu items of the main window, in menu order: each names the window it
// opens, the model of a page and, for a page shared by several models, the
// variant the page shows for it. Adding a window is one row here.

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
         model_setup<frm_539>({.caption = "ORVA 531 - 4 Analog Inputs", .tag = "ORVA 531", .channels = 4, .tc_inputs = false}),
         make<frm_539>()},
        {"mnu_533", "ORVA 533", in, "frm_539", "533",
         model_setup<frm_539>({.caption = "ORVA 533 - 4 Tc/mV Inputs", .tag = "ORVA 533", .channels = 4, .tc_inputs = true}),
         make<frm_539>()},
        {"mnu_537", "ORVA 537", in, "frm_539", "537",
         model_setup<frm_539>({.caption = "ORVA 537 - 8 Analog Inputs", .tag = "ORVA 537", .channels = 8, .tc_inputs = false}),
         make<frm_539>()},
        {"mnu_539", "ORVA 539", in, "frm_539", "539",
         model_setup<frm_539>({.caption = "ORVA 539 - 8 Tc/mV Inputs", .tag = "ORVA 539", .channels = 8, .tc_inputs = true}),
         make<frm_539>()},
        {"mnu_539p", "ORVA 539 P", in, "frm_539p", "539p", {}, make<frm_539p>()},
        {"mnu_525p", "ORVA 527", in, "frm_527", "527", {}, make<frm_527>()},
        {"mnu_581", "ORVA 581", dio, "frm_583", "581",
         model_setup<frm_583>({.caption = "ORVA 581 - 4 Digital Inputs / 4 Relay Outputs", .tag = "ORVA 581", .outputs = 4}),
         make<frm_583>()},
        {"mnu_583", "ORVA 583", dio, "frm_583", "583",
         model_setup<frm_583>(
             {.caption = "ORVA 583 - 4 Digital Inputs / 8 NPN Transistor Outputs", .tag = "ORVA 583", .outputs = 8}),
         make<frm_583>()},
        {"mnu_587", "ORVA 587", dio, "frm_587", "587", {}, make<frm_587>()},
        {"mnu_589", "ORVA 589", dio, "frm_589", "589", {}, make<frm_589>()},
        {"mnu_551", "ORVA 551", out, "frm_551", "551", {}, make<frm_551>()},
        {"mnu_553", "ORVA 553", out, "frm_557", "553",
         model_setup<frm_557>({.caption = "ORVA 553 - 2 Analog Outputs", .tag = "ORVA 553", .outputs = 2, .enables_types = true}),
         make<frm_557>()},
        {"mnu_557", "ORVA 557", out, "frm_557", "557",
         model_setup<frm_557>({.caption = "ORVA 557 - 4 Analog Outputs", .tag = "ORVA 557", .outputs = 4, .enables_types = true}),
         make<frm_557>()},
        {"mnu_559", "ORVA 559", out, "frm_557", "559",
         model_setup<frm_557>({.caption = "ORVA 559 - 8 Analog Outputs", .tag = "ORVA 559", .outputs = 8, .enables_types = false}),
         make<frm_557>()},
        {"mnu_dialoga", "Terminal", tools, "frm_dialoga", "", {}, make<frm_dialoga>()},
        {"mnu_search", "Search", tools, "frm_search", "", {}, make<frm_search>()},
        {"mnu_traffic", "Traffic", tools, "frm_traffic", "", {}, make<frm_traffic>()},
        {"mnu_help", "?", "", "frmAbout", "", {}, make<frmAbout>()},
    });
}

} // namespace relvo
