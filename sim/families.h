// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The module families. Each family's classes live in a file of their own
// (analog_inputs.cpp, digital_modules.cpp, analog_outputs.cpp) and the family
// states itself with one function that makes its modules, which `of` below
// gives to the catalogue models of its page. A new family is its class, its
// function and its page here: the command line, its checks and its help
// text take the models from the catalogue, and what a model has (inputs
// that can be wired or opened, a register offset) from a module of it.

#include "catalogue/catalogue.h"
#include "sim/module.h"

#include <QMap>

namespace relvo::sim::family {

// analog_inputs.cpp
std::unique_ptr<Module> current_inputs(const ModelInfo &, const LineSettings &);      // 531, 537
std::unique_ptr<Module> thermocouple_inputs(const ModelInfo &, const LineSettings &); // 533, 539
std::unique_ptr<Module> typed_inputs(const ModelInfo &, const LineSettings &);        // 539p
std::unique_ptr<Module> resistive_inputs(const ModelInfo &, const LineSettings &);    // 525
std::unique_ptr<Module> resistive_inputs8(const ModelInfo &, const LineSettings &);   // 527
std::unique_ptr<Module> universal_input(const ModelInfo &, const LineSettings &);     // 521
// digital_modules.cpp
std::unique_ptr<Module> digital_io(const ModelInfo &, const LineSettings &);  // 581, 583
std::unique_ptr<Module> digital_io8(const ModelInfo &, const LineSettings &); // 589
std::unique_ptr<Module> counter(const ModelInfo &, const LineSettings &);     // 587
// analog_outputs.cpp
std::unique_ptr<Module> single_output(const ModelInfo &, const LineSettings &); // 551
std::unique_ptr<Module> multi_output(const ModelInfo &, const LineSettings &);  // 553, 557, 559

// The family that makes the modules of a page; the 539 page's models with a
// cold junction have thermocouple inputs.
inline MakeModule of(const catalogue::Model &m)
{
    static const QMap<QString, MakeModule> by_page = {
        {QStringLiteral("frm_539p"), typed_inputs},   {QStringLiteral("frm_521"), universal_input},
        {QStringLiteral("frm_525"), resistive_inputs}, {QStringLiteral("frm_527"), resistive_inputs8},
        {QStringLiteral("frm_583"), digital_io},       {QStringLiteral("frm_587"), counter},
        {QStringLiteral("frm_589"), digital_io8},      {QStringLiteral("frm_551"), single_output},
        {QStringLiteral("frm_557"), multi_output},
    };
    if (m.page == u"frm_539")
        return m.item(QStringLiteral("cjc")) ? thermocouple_inputs : current_inputs;
    return by_page.value(m.page);
}

} // namespace relvo::sim::family
