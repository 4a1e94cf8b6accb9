// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli's commands over a site file: adopt (a new site from the bus),
// check (the bus against the site), commission (the bus made to match).
// Each keeps a record of its run in the site's run folder.

#include "catalogue/result.h"
#include "core/site.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

class QCommandLineParser;

namespace relvo::catalogue {
struct Model;
}

namespace relvo::cli {

struct Invocation;

// The site commands' own options.
struct SiteArgs {
    QString line;              // --line NAME
    int address = 0;           // --address A
    bool scan = false;         // --scan
    bool record = true;        // not --no-record
    bool replace = false;      // --replace
    int factory_address = 0;   // --factory-address A
    QString name;              // adopt: --name
    QString line_name;         // adopt: --line-name
    int from = 1, to = 247;    // adopt: --from, --to
    bool quick = false;        // adopt: --quick
    int turnaround_ms = 50;    // adopt: --turnaround
    QMap<int, const catalogue::Model *> models; // adopt: --model ADDRESS:MODEL
    QStringList link_set;      // the link options given, which override the line's
};

// The site file, read whole and bounded, and its text; or why not.
catalogue::Result<core::Site> load_site(const QString &path, QByteArray *text);
// The line's link, with the link options of the command line over it.
Invocation line_invocation(const Invocation &inv, const core::SiteLine &line);

std::optional<QString> site_options(const QCommandLineParser &p, Invocation &inv);

// The site file, read whole and bounded, and its text; or why not.
catalogue::Result<core::Site> load_site(const QString &path, QByteArray *text);
// The lines the command runs on: the one --line names, or every one.
catalogue::Result<QList<core::SiteLine>> lines_of(const core::Site &site, const SiteArgs &a);
// The line's link, with the link options of the command line over it.
Invocation line_invocation(const Invocation &inv, const core::SiteLine &line);

int run_adopt(const Invocation &inv, QTextStream &out, QTextStream &err);
int run_check(const Invocation &inv, QTextStream &out, QTextStream &err);
int run_commission(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace relvo::cli
