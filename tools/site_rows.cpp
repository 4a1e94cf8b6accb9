// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/site_rows.h"

#include "core/module_config.h"

namespace relvo {

using namespace catalogue;

// Sets the site's planned settings beside the values decoded from a module and gives each pair a
// status. site_rows decodes the registers once and builds the rows, while status_of picks each
// status by a fixed precedence. In the other direction, site_value turns typed text into the value
// to keep, and site_choices lists the texts a cell may offer. Nothing is kept between calls.
QString status_text(SettingStatus s)
{
    switch (s) {
    case SettingStatus::None: return {};
    case SettingStatus::NotRead: return QStringLiteral("not read");
    case SettingStatus::Equal: return QStringLiteral("equal");
    case SettingStatus::Differs: return QStringLiteral("differs");
    case SettingStatus::ReadError: return QStringLiteral("read error");
    case SettingStatus::WriteError: return QStringLiteral("write error");
    case SettingStatus::Written: return QStringLiteral("written");
    }
    return {};
}

namespace {

// The order of the tests is the precedence: a failed read hides everything else, and a failed
// write shows even for a setting the site does not plan. A setting that was written but still
// differs is Differs, not Written.
SettingStatus status_of(const Model &m, const Item &i, const Settings *site, const Settings &module,
                        const ModuleFindings &found)
{
    const bool planned = site && site->contains(i.name);
    if (found.read_failed)
        return planned ? SettingStatus::ReadError : SettingStatus::None;
    if (found.write_failed.contains(i.name))
        return SettingStatus::WriteError;
    if (!planned)
        return SettingStatus::None;
    // Empty when there were no registers or they did not decode.
    if (module.isEmpty())
        return SettingStatus::NotRead;
    // Each side is cut down to this one setting, so a difference elsewhere cannot mark this row.
    const Settings mine{{i.name, site->value(i.name)}};
    const Settings theirs{{i.name, module.value(i.name)}};
    if (!diff(m, mine, theirs).isEmpty())
        return SettingStatus::Differs;
    return found.written.contains(i.name) ? SettingStatus::Written : SettingStatus::Equal;
}

} // namespace

QList<SiteRow> site_rows(const Model &m, const Settings *site, const ModuleFindings &found)
{
    Settings module;
    if (!found.registers.isEmpty())
        if (const auto s = decode_settings(m, found.registers))
            module = *s;
    // Units are worked out against the site's settings. Only a null site falls back to the
    // module's; an empty one does not.
    const Settings &context = site ? *site : module;
    QList<SiteRow> out;
    for (const Item &i : m.settings) {
        if (core::line_setting_names().contains(i.name))
            continue;
        SiteRow r;
        r.name = i.name;
        r.caption = i.caption;
        if (site && site->contains(i.name))
            r.site = display_text(site->value(i.name));
        if (module.contains(i.name))
            r.module = display_text(module.value(i.name));
        r.unit = unit_of(m, i, context, found.registers);
        r.status = status_of(m, i, site, module, found);
        out << r;
    }
    return out;
}

Result<QJsonValue> site_value(const Model &m, const Item &item, const QString &text, const Settings &settings)
{
    // Undefined is a success here, distinct from the failures below, which carry a reason.
    if (text.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    const auto typed = value_from_text(item, text);
    if (!typed)
        return typed.failure();
    return canonical(m, item, *typed, settings);
}

QStringList site_choices(const Item &item)
{
    QStringList out;
    if (item.kind == Kind::Flag)
        return {QStringLiteral("on"), QStringLiteral("off")};
    if (item.kind != Kind::Choice)
        return out;
    // An item may have one list, lists by code, or both; their texts are merged in order, and a
    // text that occurs twice is offered once.
    QList<const Enumeration *> lists;
    if (item.choices)
        lists << item.choices;
    for (const auto &[code, list] : item.choices_by_code)
        lists << list;
    for (const Enumeration *e : lists)
        for (const Choice &c : e->choices)
            if (c.use != Choice::ReadOnly && c.code >= 0 && !out.contains(c.text))
                out << c.text;
    return out;
}

} // namespace relvo
