// SPDX-License-Identifier: GPL-3.0-or-later
// The menus of the main window and their items, in menu order: each item
// names the window it opens (by its class), the model of a page and, for a
// page shared by several models, the variant the page shows for it. Adding
// a window is its #include and one row here.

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
#include "shell/frm_MDI.h"
#include "shell/windows.h"
#include "tools/frm_config.h"
#include "tools/frm_site.h"
#include "tools/frm_bus.h"
#include "tools/frm_dialoga.h"
#include "tools/frm_traffic.h"

namespace relvo {

namespace {

// A window is named as its class: frm_539 opens as "frm_539".
template <class W>
QString window_name()
{
    return QString::fromLatin1(W::staticMetaObject.className()).section(QStringLiteral("::"), -1);
}

// The item that opens window W, for a page the model of its module.
template <class W>
MenuItem item(const QString &action, const QString &caption, const QString &menu, const QString &model = {})
{
    return {action, caption, menu, window_name<W>(), model, std::nullopt, [] { return new W; }};
}

// The item of one model of a page shared by several: the page shows the
// model's variant before it is shown.
template <class Page>
MenuItem item(const QString &action, const QString &caption, const QString &menu, const QString &model,
              typename Page::Variant variant)
{
    MenuItem i = item<Page>(action, caption, menu, model);
    i.setup = ModelSetup{[variant = std::move(variant)](QWidget *window) {
        auto *page = qobject_cast<Page *>(window);
        if (page)
            page->set_variant(variant);
        return page != nullptr;
    }};
    return i;
}

const QString program = QStringLiteral("mnu_program");
const QString in = QStringLiteral("mnu_analog_in");
const QString dio = QStringLiteral("mnu_digital");
const QString out = QStringLiteral("mnu_analog_out");
const QString tools = QStringLiteral("mnu_tools");

} // namespace

void install_windows()
{
    install_menus(
        {
            // name, caption, parent
            {program, "Program", ""},
            {in, "Analog Input", program},
            {dio, "Digital I/O", program},
            {out, "Analog Output", program},
            {tools, "Tools", ""},
            {window_menu, "Window", ""},
        },
        {
            // action, caption, menu, model[, variant]
            item<frm_521>("mnu_521", "ORVA 521", in, "521"),
            item<frm_525>("mnu_525", "ORVA 525", in, "525"),
            item<frm_539>("mnu_531", "ORVA 531", in, "531",
                          {.caption = "ORVA 531 - 4 Analog Inputs", .tag = "ORVA 531", .channels = 4, .tc_inputs = false}),
            item<frm_539>("mnu_533", "ORVA 533", in, "533",
                          {.caption = "ORVA 533 - 4 Tc/mV Inputs", .tag = "ORVA 533", .channels = 4, .tc_inputs = true}),
            item<frm_539>("mnu_537", "ORVA 537", in, "537",
                          {.caption = "ORVA 537 - 8 Analog Inputs", .tag = "ORVA 537", .channels = 8, .tc_inputs = false}),
            item<frm_539>("mnu_539", "ORVA 539", in, "539",
                          {.caption = "ORVA 539 - 8 Tc/mV Inputs", .tag = "ORVA 539", .channels = 8, .tc_inputs = true}),
            item<frm_539p>("mnu_539p", "ORVA 539 P", in, "539p"),
            item<frm_527>("mnu_525p", "ORVA 527", in, "527"),
            item<frm_583>("mnu_581", "ORVA 581", dio, "581",
                          {.caption = "ORVA 581 - 4 Digital Inputs / 4 Relay Outputs", .tag = "ORVA 581", .outputs = 4}),
            item<frm_583>("mnu_583", "ORVA 583", dio, "583",
                          {.caption = "ORVA 583 - 4 Digital Inputs / 8 NPN Transistor Outputs",
                           .tag = "ORVA 583",
                           .outputs = 8}),
            item<frm_587>("mnu_587", "ORVA 587", dio, "587"),
            item<frm_589>("mnu_589", "ORVA 589", dio, "589"),
            item<frm_551>("mnu_551", "ORVA 551", out, "551"),
            item<frm_557>("mnu_553", "ORVA 553", out, "553",
                          {.caption = "ORVA 553 - 2 Analog Outputs", .tag = "ORVA 553", .outputs = 2, .enables_types = true}),
            item<frm_557>("mnu_557", "ORVA 557", out, "557",
                          {.caption = "ORVA 557 - 4 Analog Outputs", .tag = "ORVA 557", .outputs = 4, .enables_types = true}),
            item<frm_557>("mnu_559", "ORVA 559", out, "559",
                          {.caption = "ORVA 559 - 8 Analog Outputs", .tag = "ORVA 559", .outputs = 8, .enables_types = false}),
            item<frm_dialoga>("mnu_dialoga", "Terminal", tools),
            item<frm_search>("mnu_search", "Search", tools),
            item<frm_traffic>("mnu_traffic", "Traffic", tools),
            item<frm_config>("mnu_config", "Module configuration", tools),
            item<frm_bus>("mnu_bus", "Bus overview", tools),
            item<frm_site>("mnu_site", "Site", tools),
            item<frmAbout>("mnu_help", "?", ""),
        });
}

} // namespace relvo
