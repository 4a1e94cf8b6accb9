// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A site held against its bus, one line at a time: each planned module
// checked (there, of its model, its settings as planned), made to match
// (only the settings that differ are written, with the pages' write groups,
// then read back), and a replaced module found at its factory address or
// elsewhere on the line and given its place. relvo-cli's adopt, check and
// commission and the Site window are views over it.
//
// Every exchange goes through an Exchanger whose failures are values, as
// ModuleConfig's: a module that does not answer is its result, never the
// end of the run.

#include "core/module_config.h"
#include "core/site.h"
#include "link/link.h"

#include <QDateTime>
#include <QJsonObject>

namespace relvo::core {

struct ModuleCheck {
    enum class Status { Ok, Differs, Missing, WrongModel, ModelUnknown, NotInSite };
    QString line;
    int address = 0;
    const catalogue::Model *model = nullptr; // the site's (the one found, not in site)
    QString tag;
    Status status = Status::Ok;
    const catalogue::Model *found_model = nullptr; // the model the module's name names
    QString found_name;                            // the name the module carries
    QString firmware;
    QList<catalogue::Difference> differences; // site value first, the module's second
    catalogue::Registers registers;           // as read (with settings to check)
    QString detail;                           // why missing; "likely replaced by ..."
};
// "ok", "differs", "missing", "wrong model", "model unknown", "not in site".
QString status_name(ModuleCheck::Status s);

struct CommissionResult {
    enum class Status { Unchanged, Written, Would, DiffersAfterWrite, Missing, WrongModel, Replaced, Refused, Stopped };
    ModuleCheck check;          // what was found before anything was written
    Status status = Status::Unchanged;
    QStringList written;        // settings written (Would: to be written)
    QList<PlannedWrite> writes; // the writes, sent or (dry run) planned
    QList<catalogue::Difference> after; // DiffersAfterWrite: site value, value read back
    catalogue::Registers read_back;     // Written, DiffersAfterWrite, Replaced: the module after the writes
    int replaced_from = 0;      // Replaced: the address the new module answered at
    QString detail;             // Refused, Stopped: why
};
// "unchanged", "written (3 settings)", "would write (3 settings)",
// "differs after write: ch1.type", "missing", "wrong model",
// "replaced: power it up again", "refused: why".
QString result_text(const CommissionResult &r);

struct CommissionOptions {
    bool dry_run = false;
    bool replace = false;
    int factory_address = 0; // 0: the model's, address 1
};

// The modules a quick scan of a line found: address and the model their
// name names (null for a name of the user's own).
struct Present {
    int address = 0;
    const catalogue::Model *model = nullptr;
    QString name;
};
// A quick scan of some addresses of the line the run is on.
using LineScan = std::function<QList<Present>(const QList<int> &addresses)>;

// One exchange with options of its own (Link::try_exchange).
using ProbeExchanger = std::function<Exchange(const Request &, const ExchangeOptions &)>;
// The scan of a line: each address asked for its identity, quick (the wait
// the line needs at baud, plus the turnaround, and fast replies) or with the
// link's timeout. tcp: the link's timeout, fast replies.
LineScan line_scan(ProbeExchanger exchange, int baud, bool ascii, bool tcp, int turnaround_ms, bool quick = true);

class SiteRun {
public:
    explicit SiteRun(Exchanger exchange);
    void set_hooks(Hooks hooks);
    void set_scan(LineScan scan) { scan_ = std::move(scan); }

    // One planned module against the module at its address.
    ModuleCheck check(const SiteLine &line, const SiteModule &planned);
    // Every planned module of the line (or the one at only, when not 0);
    // with_scan: the modules that answer at addresses the site does not plan
    // too, and a missing module's likely replacement named.
    QList<ModuleCheck> check_line(const SiteLine &line, int only = 0, bool with_scan = false);

    // Makes the module match the plan: only the settings that differ.
    CommissionResult commission(const SiteLine &line, const SiteModule &planned, const CommissionOptions &o);
    // Every planned module of the line in turn (or the one at only); with
    // replace, the missing ones looked for first. progress after each one.
    QList<CommissionResult> commission_line(const SiteLine &line, const CommissionOptions &o, int only = 0,
                                            const std::function<void(const CommissionResult &)> &progress = {});

private:
    bool stopping();
    CommissionResult write_differences(const SiteLine &line, const SiteModule &planned, ModuleCheck found,
                                       const CommissionOptions &o);
    CommissionResult replace(const SiteLine &line, const SiteModule &planned, const ModuleCheck &found,
                             const CommissionOptions &o);
    // The plan's writes, each type before the values it scales, then the
    // read back; Written as `written` (a replacement: Replaced).
    CommissionResult carry_out(CommissionResult r, const catalogue::Snapshot &s, const RestorePlan &plan,
                               const SiteModule &planned, const CommissionOptions &o,
                               CommissionResult::Status written);
    std::optional<Present> find_replacement(const SiteLine &line, const SiteModule &planned,
                                            const CommissionOptions &o, QString *refusal);
    Exchanger exchange_;
    ModuleConfig config_;
    Hooks hooks_;
    LineScan scan_;
};

// The planned settings of a module on its line with the line's own: the
// address and the communication word that a replacement is given last.
catalogue::Settings with_line_settings(const SiteLine &line, const SiteModule &planned);

// The site as the bus shows it: one line of every module found, its model,
// settings as read and an empty tag (relvo-cli adopt). A module whose model
// is not known has "model": null and no settings.
SiteLine adopt_line(ModuleConfig &config, const QString &name, const SiteLink &link, const QList<Present> &found,
                    const QMap<int, const catalogue::Model *> &given, QStringList *warnings,
                    QList<ModuleCheck> *as_found = nullptr);

} // namespace relvo::core
