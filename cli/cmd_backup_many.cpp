// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cmd_backup_many.h"

#include "cli/cmd_module.h"
#include "cli/command_table.h"
#include "cli/session.h"
#include "core/backup_files.h"
#include "util/file_io.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace relvo::cli {

namespace {

// A list rather than one address: a range or a comma between addresses.
bool is_list(const QString &text)
{
    // Either mark is enough: "21-26" and "3,5,9" count as lists, while "21" goes the one-address
    // way everywhere below.
    return text.contains(u',') || text.contains(u'-');
}

// One module's line: saved with its file, or why not.
struct Saved {
    int address = 0;
    bool saved = false;
    QString detail; // the file, or why not
};

// Each failure comes back as a Saved with its reason in detail, never as an abort, so one silent
// or unknown module does not stop the others in the list.
Saved back_up_one(const Invocation &inv, Session &s, int address)
{
    const auto id = s.config().identify(address, inv.offset);
    if (!id)
        return {address, false, s.config().last_silent() ? QStringLiteral("no answer") : id.error()};
    // --model is the model of those whose name names none.
    const catalogue::Model *model = id->model ? id->model : inv.model;
    if (!model)
        return {address, false, QStringLiteral("model unknown (give --model)")};
    // A file that would be refused is refused before the module is read.
    const QString path = QDir(inv.output).filePath(core::backup_file_name(address, *model));
    if (const auto why = util::check_output_target(path))
        return {address, false, util::file_text(path, *why)};
    const auto snap = s.config().backup(*model, address, inv.offset);
    if (!snap)
        return {address, false, snap.error()};
    // The earlier check cannot foresee a write that fails halfway, so the result of the write
    // itself decides whether the module counts as saved.
    if (const auto why = util::write_file(path, catalogue::to_json(*snap)))
        return {address, false, util::file_text(path, *why)};
    return {address, true, path};
}

int back_up_many(const Invocation &inv, Session &s, QTextStream &out, QTextStream &err)
{
    // The list is dereferenced unchecked: this relies on backup_args having already refused text
    // that does not parse.
    const QList<int> addresses = *core::parse_address_list(inv.args[0]);
    QJsonArray rows;
    int saved = 0;
    for (int address : addresses) {
        const Saved r = back_up_one(inv, s, address);
        saved += r.saved ? 1 : 0;
        // Text rows go out and are flushed module by module, so progress shows during a long run;
        // JSON rows are held back because they form one array.
        if (inv.json)
            rows.append(QJsonObject{{"address", r.address}, {"saved", r.saved},
                                    {r.saved ? "file" : "error", r.detail}});
        else
            out << r.address << "\t" << (r.saved ? QStringLiteral("saved\t") + r.detail : r.detail) << Qt::endl;
    }
    if (inv.json)
        print_json(out, rows);
    // The summary goes to err, which keeps out to the rows alone for a program that reads them.
    err << "relvo-cli: " << saved << " of " << addresses.size() << " modules backed up to " << inv.output << Qt::endl;
    // A single unsaved module makes the whole run fail: 5 of 6 saved returns failed, though the
    // five files stay.
    return saved == addresses.size() ? done : failed;
}

} // namespace

std::optional<QString> backup_args(const Invocation &inv)
{
    if (!is_list(inv.args[0]))
        return address_refusal(inv.args[0]);
    if (const auto list = core::parse_address_list(inv.args[0]); !list)
        return list.error();
    return std::nullopt;
}

std::optional<QString> backup_options(const QCommandLineParser &, Invocation &inv)
{
    if (!is_list(inv.args[0]))
        return std::nullopt;
    if (inv.output.isEmpty())
        return QStringLiteral("backup of %1: give -o FOLDER, the folder the files go to").arg(inv.args[0]);
    // back_up_one joins its file names to this path, so a plain file or a folder not yet made is
    // refused before a session opens.
    if (!QFileInfo(inv.output).isDir())
        return QStringLiteral("-o %1: with an address list -o names an existing folder").arg(inv.output);
    return std::nullopt;
}

int run_backup_any(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    // One address is handed on before a Session is made here; a list shares a single Session
    // across all its modules.
    if (!is_list(inv.args[0]))
        return run_backup(inv, out, err);
    Session s(inv, err);
    return s.open() ? back_up_many(inv, s, out, err) : failed;
}

} // namespace relvo::cli
