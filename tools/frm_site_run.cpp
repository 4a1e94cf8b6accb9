// SPDX-License-Identifier: GPL-3.0-or-later
// The Site window's runs: Check, Commission and Adopt, each a run of
// SiteRun over the one link (see frm_site.h).

#include "core/bus_scan.h"
#include "core/report_pdf.h"
#include "util/file_io.h"
#include "link/message.h"
#include "link/transports.h"
#include "tools/frm_site.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>

namespace relvo {

using namespace catalogue;
using core::CommissionResult;
using core::ModuleCheck;

// One run: holds the window's guard (a close waits for it, then the window
// goes), takes the program's Stop for its time, opens each serial line at
// its settings on the communication window's port and ends with its Close,
// as a search does. Before every exchange pending events run (a click on
// Stop among them) and the stop is asked.
class frm_site::Run {
public:
    // The initialisers save the link's mode and stop flag before the body overwrites the flag, and
    // the guard is held from here until destruction. A Run is therefore made only after
    // guard_.busy() was found false.
    explicit Run(frm_site *w)
        : window_(w), link_(w->link_), hold_(w->guard_.hold()), mode_before_(link_.com_mode),
          stop_before_(link_.stop_flag)
    {
        // Events run first, so a click made during the last exchange counts in this answer. The
        // same events can take the window away, hence the QPointer: a window that is gone means
        // stop.
        stop_ = [w = QPointer<frm_site>(w), &l = link_] {
            QCoreApplication::processEvents();
            return !w || w->stop_requested_ || l.stop_flag == 1;
        };
        // A Stop left from an earlier run would end this one before its first exchange, so both
        // flags start cleared.
        w->stop_requested_ = false;
        link_.stop_flag = 0;
        w->set_running(true);
    }
    // Puts back what reach changed, then frees the window's controls. The port is touched only if
    // reach got as far as opening it, so a run over TCP or over an already open link leaves that
    // link open.
    ~Run()
    {
        if (opened_serial_) {
            if (LinkControl *control = link_.control()) {
                control->serial_port().set_device(QString());
                control->serial_port().set_port_number(port_before_);
            }
            core::close_after_search(link_, mode_before_);
        }
        // The earlier flag returns only if nobody set it during the run. A Stop that came
        // meanwhile stays set for the rest of the program.
        if (link_.stop_flag == 0)
            link_.stop_flag = stop_before_;
        // window_ is a plain pointer, so it is used only while the hold says the window is still
        // there.
        if (hold_.alive())
            window_->set_running(false);
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    bool alive() const { return hold_.alive(); }
    bool stopping() const { return stop_(); }
    const std::function<bool()> &stop() const { return stop_; }
    core::Exchanger exchanger()
    {
        // The function refers to the link, not to this Run, and sends each request with the link's
        // default options.
        return [&l = link_](const Request &r) { return l.try_exchange(r); };
    }

    // The line reached: the serial port reopened at its settings, or the TCP
    // link the communication window has open; why not.
    QString reach(const core::SiteLine &line)
    {
        // A TCP line is not opened here: an empty answer means that the link is already in TCP
        // mode.
        if (line.link.is_tcp())
            return link_.com_mode == Link::mode_tcp
                       ? QString()
                       : QStringLiteral("line %1 is reached over TCP: open %2 in the communication window first")
                             .arg(line.name, line.link.tcp);
        LinkControl *control = link_.control();
        if (!control)
            return QStringLiteral("no communication window holds the serial port");
        SerialTransport &port = control->serial_port();
        // Noted for the first serial line only. With lines on COM 3 and COM 5, a second note would
        // record 3 and the destructor would restore that instead of the window's own port.
        if (!opened_serial_)
            port_before_ = port.port_number();
        // Set before anything below can throw, so a port that failed to open is restored as well.
        opened_serial_ = true;
        static const QRegularExpression com(QStringLiteral(R"(^com\s*(\d{1,2})$)"), QRegularExpression::CaseInsensitiveOption);
        // "COM3" and "com 12" match and give a port number; "/dev/ttyUSB0" or a COM number of
        // three digits does not and is taken as a device path.
        const auto m = com.match(line.link.port.trimmed());
        try {
            if (port.is_open())
                port.close();
            // Device and number are alternatives: the device is emptied for a COM number, or the
            // path of the line before would remain in force.
            port.set_device(m.hasMatch() ? QString() : line.link.port);
            if (m.hasMatch())
                port.set_port_number(m.captured(1).toInt());
            // A line at 9600 baud, parity n and 8 bits gives "9600,n,8,1"; the last field is the
            // same for each line.
            port.set_settings(QStringLiteral("%1,%2,%3,1").arg(line.link.baud).arg(QChar::fromLatin1(line.link.parity)).arg(line.link.bits));
            link_.com_mode = line.link.ascii ? Link::mode_ascii : Link::mode_rtu;
            port.open();
        } catch (const std::exception &e) {
            // A failure to open becomes the returned reason, so one bad line does not end the run
            // over the others.
            return QString::fromStdString(e.what());
        }
        return {};
    }

private:
    frm_site *window_;
    Link &link_;
    LoopGuard::Hold hold_;
    int16_t mode_before_;
    int16_t stop_before_;
    std::function<bool()> stop_;
    bool opened_serial_ = false;
    // Means something only once opened_serial_ is set.
    int port_before_ = 1;
};

// Findings are kept by line index and address, so a second check of a module replaces the first.
// It also drops an earlier commissioning result, which would otherwise still decide the count of
// matching modules in run_site.
void frm_site::keep(int line, const ModuleCheck &c)
{
    Finding &f = findings_[{line, c.address}];
    f.check = c;
    f.result.reset();
    f.rows = ModuleFindings{};
    f.rows.registers = c.registers;
    f.rows.read_failed = c.status == ModuleCheck::Status::Missing;
}

void frm_site::keep(int line, const CommissionResult &r)
{
    // The other overload goes first because it clears the result and the rows; what the
    // commissioning adds is laid over them.
    keep(line, r.check);
    Finding &f = findings_[{line, r.check.address}];
    f.result = r;
    using S = CommissionResult::Status;
    // After a write the rows show what was read back, not what the check read before it. Names
    // that still differ afterwards are marked as failed writes: with two names written and one
    // still in r.after, that one alone is marked.
    if (r.status == S::Written || r.status == S::DiffersAfterWrite || r.status == S::Replaced) {
        f.rows.registers = r.read_back;
        f.rows.read_failed = false;
        f.rows.written = r.written;
        for (const Difference &d : r.after)
            f.rows.write_failed << d.name;
    } else if (r.status == S::Refused || r.status == S::Stopped) {
        // Nothing was confirmed by reading back, so every name listed as written is marked as
        // failed and the registers stay those of the check.
        f.rows.write_failed = r.written;
    }
}

// Check and Commission share this path: each line is reached in turn, its modules are handled
// through a SiteRun, and each finding is stored and shown as it comes. Events run between
// exchanges, so after each step that talks to the bus the window must be found alive before a
// member is touched.
void frm_site::run_site(bool commission)
{
    if (guard_.busy())
        return;
    int total = 0;
    for (const core::SiteLine &l : site_.lines)
        total += static_cast<int>(l.modules.size());
    // Leaving here, before the Run is made, keeps the link and the port untouched.
    if (total == 0) {
        lbl_result->setText(QStringLiteral("The site plans no module"));
        return;
    }
    Run run(this);
    prg_progress->setRange(0, total);
    prg_progress->setValue(0);
    const core::CommissionOptions o{.replace = chk_replace->isChecked()};
    int done = 0;
    QStringList troubles;
    for (int li = 0; li < site_.lines.size() && !run.stopping(); ++li) {
        // A copy, because events handled during the run could change site_ while the line is in
        // use.
        const core::SiteLine line = site_.lines[li];
        lbl_result->setText(QStringLiteral("Line %1...").arg(line.name));
        // Each module of an unreached line is still recorded, as Missing with the reason, so no
        // older finding stays in its place. The run then goes on with the next line.
        if (const QString why = run.reach(line); !why.isEmpty()) {
            troubles << why;
            for (const core::SiteModule &m : line.modules) {
                ModuleCheck c;
                c.line = line.name;
                c.address = m.address;
                c.model = m.model;
                c.tag = m.tag;
                c.status = ModuleCheck::Status::Missing;
                c.detail = why;
                keep(li, c);
            }
            done += static_cast<int>(line.modules.size());
            continue;
        }
        core::SiteRun site_run(run.exchanger());
        site_run.set_hooks({run.stop(), {}});
        // The scan needs exchange options of its own, so it calls the link directly and not
        // through the Run's exchanger. A line that states no turnaround gets 50.
        site_run.set_scan(core::line_scan([&l = link_](const Request &r, const ExchangeOptions &x) { return l.try_exchange(r, x); },
                                          line.link.baud, line.link.ascii, line.link.is_tcp(),
                                          line.link.turnaround.value_or(50)));
        // Takes a ModuleCheck or a CommissionResult alike; the overloads of keep sort them out.
        const auto each = [&](auto &&found) {
            if (!run.alive())
                return;
            keep(li, found);
            prg_progress->setValue(++done);
            show_tree();
            show_module();
        };
        if (commission) {
            site_run.commission_line(line, o, 0, [&](const CommissionResult &r) { each(r); });
        } else {
            for (const core::SiteModule &m : line.modules) {
                if (run.stopping())
                    break;
                const ModuleCheck c = site_run.check(line, m);
                // A module that seems missing once Stop was asked may only have been cut off, so
                // it is not recorded and its earlier finding stays.
                if (c.status == ModuleCheck::Status::Missing && run.stopping())
                    break;
                each(c);
            }
        }
        if (!run.alive())
            return;
    }
    if (!run.alive())
        return;
    // Counts over findings_, not over this run alone, so after a stop the modules found by earlier
    // runs may count too. Where a commissioning result exists it decides: Unchanged and Written
    // match, and the check is looked at only without one.
    int matching = 0;
    for (const Finding &f : findings_)
        if (f.result ? f.result->status == CommissionResult::Status::Unchanged || f.result->status == CommissionResult::Status::Written
                     : f.check && f.check->status == ModuleCheck::Status::Ok)
            ++matching;
    const QString stopped = run.stopping() ? QStringLiteral("Stopped: ") : QString();
    lbl_result->setText(stopped + QStringLiteral("%1 of %2 modules match the site").arg(matching).arg(total) +
                        (troubles.isEmpty() ? QString() : QStringLiteral("; ") + troubles.join(QStringLiteral("; "))));
}

void frm_site::cmd_check_Click()
{
    run_site(false);
}

void frm_site::cmd_commission_Click()
{
    run_site(true);
}

// Builds a site from the modules that answer on the link already open. It does not call reach, so
// the Run leaves the port as it is when it ends.
void frm_site::cmd_adopt_Click()
{
    if (guard_.busy())
        return;
    LinkControl *control = link_.control();
    const bool tcp = link_.com_mode == Link::mode_tcp;
    // The control is needed in TCP mode too, since the port's number and baud rate are read from
    // it below.
    if (!control || (!tcp && !control->serial_port().is_open())) {
        msgbox(QStringLiteral("Open the link in the communication window first: Adopt reads the modules on it"));
        return;
    }
    // Asked before the Run starts, so cancelling changes nothing and the guard is not held while
    // the user types.
    const QString name = choose_name(QStringLiteral("The site's name"), site_.name.isEmpty() ? QStringLiteral("Site") : site_.name);
    if (name.trimmed().isEmpty())
        return;
    const SerialTransport &port = control->serial_port();
    core::SiteLink link;
    link.port = QStringLiteral("COM%1").arg(port.port_number());
    link.baud = port.baud_rate();
    link.ascii = link_.com_mode == Link::mode_ascii;

    Run run(this);
    const core::LineScan scan = core::line_scan(
        [&l = link_](const Request &r, const ExchangeOptions &x) { return l.try_exchange(r, x); }, link.baud, link.ascii,
        tcp, 50);
    prg_progress->setRange(0, 247);
    QList<core::Present> found;
    for (int a = 1; a <= 247 && !run.stopping(); ++a) {
        // One address for each scan lets the bar and the count move, and lets Stop take effect,
        // between addresses.
        found << scan({a});
        if (!run.alive())
            return;
        prg_progress->setValue(a);
        lbl_result->setText(QStringLiteral("Address %1: %2 found").arg(a).arg(found.size()));
    }
    // A stopped search is dropped whole: the site in the window stays as it was.
    if (!run.alive() || run.stopping())
        return;
    core::ModuleConfig config(run.exchanger());
    config.set_hooks({run.stop(), {}});
    QStringList warnings;
    core::Site site;
    site.name = name;
    site.lines << core::adopt_line(config, QStringLiteral("line1"), link, found, {}, &warnings);
    // Reading the modules' configuration runs events as well, so the window is checked again
    // before set_site replaces its site.
    if (!run.alive())
        return;
    set_site(site);
    lbl_result->setText(QStringLiteral("%1 modules adopted").arg(found.size()) +
                        (warnings.isEmpty() ? QString() : QStringLiteral("; ") + warnings.join(QStringLiteral("; "))));
}

// Lends the line to a caller for the length of one call; an empty answer means that the body ran.
// The stop function belongs to the Run on this stack, so the body must not keep a reference to it.
QString frm_site::with_line(const core::SiteLine &line, const LineBody &body)
{
    if (guard_.busy())
        return QStringLiteral("a run is under way");
    Run run(this);
    if (const QString why = run.reach(line); !why.isEmpty())
        return why;
    body(run.exchanger(), run.stop());
    return {};
}

void frm_site::cmd_report_Click()
{
    if (guard_.busy())
        return;
    QByteArray text;
    // A true value from read_file means that the file could not be read. The bytes taken here are
    // those the report is built from, whatever is edited in the window later.
    if (path_.isEmpty() || util::read_file(path_, &text)) {
        lbl_result->setText(QStringLiteral("Save the site first: the report is of its file, its runs and its loop checks"));
        return;
    }
    const QString who = choose_name(QStringLiteral("The operator's name"), QString());
    if (who.trimmed().isEmpty())
        return;
    // The suggestion lies beside the site's file: "plant.north.site" gives
    // "plant.north-report.pdf", since only the last suffix is cut.
    const QString pdf = choose_report_file(QFileInfo(path_).path() + u'/' + QFileInfo(path_).completeBaseName() +
                                           QStringLiteral("-report.pdf"));
    if (pdf.isEmpty())
        return;
    // Starts after both dialogs, so a cancelled one never touches the link.
    Run run(this);
    lbl_result->setText(QStringLiteral("Reading the bus..."));
    const auto report = core::gather_report(path_, text, who.trimmed(), QCoreApplication::applicationVersion(),
                                            [&run](const core::SiteLine &line) {
                                                // A line that cannot be reached still yields an
                                                // entry with its reason, so the report covers it
                                                // instead of failing.
                                                const QString why = run.reach(line);
                                                return why.isEmpty() ? core::read_line_for_report(run.exchanger(), line, 20)
                                                                     : core::unreached_line(line, why);
                                            });
    if (!run.alive())
        return;
    // A failure to gather and a failure to write end in the same optional text; an empty one means
    // that the PDF was written.
    const auto why = report ? core::write_report_pdf(*report, pdf) : std::optional<QString>(report.error());
    if (why)
        msgbox(*why);
    lbl_result->setText(why ? QStringLiteral("No report written") : QStringLiteral("Report written to %1").arg(pdf));
}

} // namespace relvo
