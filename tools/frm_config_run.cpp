// SPDX-License-Identifier: GPL-3.0-or-later
// The actions of the module configuration window that exchange: Read,
// Write to module and Clone, each a run of ModuleConfig (see frm_config.h).

#include "core/module_config.h"
#include "link/message.h"
#include "tools/config_rows.h"
#include "tools/frm_config.h"
#include "widgets/controls.h"
#include "widgets/guarded.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTableWidget>

namespace relvo {

using namespace catalogue;
using core::ModuleResult;

namespace {

// "type (module Tc K, file Tc J)"
QString difference_text(const Difference &d)
{
    // A Difference has the file's value first and the module's second, the reverse of the order
    // shown: first Tc J and second Tc K read as "module Tc K, file Tc J".
    return QStringLiteral("%1 (module %2, file %3)").arg(d.name, display_text(d.second), display_text(d.first));
}

// A clone's row: "written", "differs: type, delay", "no answer", "refused: why".
QString clone_text(const ModuleResult &r)
{
    using S = ModuleResult::Status;
    // There is no default, so the compiler can warn when a new status has no case here. The empty
    // text after the switch is for a value outside the enum.
    switch (r.status) {
    case S::Written:
    case S::NoAnswer:
        return core::status_name(r.status);
    case S::Differs: {
        QStringList which;
        for (const Difference &d : r.differences)
            which << d.name;
        return QStringLiteral("differs: ") + which.join(QStringLiteral(", "));
    }
    case S::Stopped:
        // A detail such as "stopped before delay" already says what happened and is shown as it
        // is. Any other detail gets the status name in front, by falling through to the case of
        // the refusals and failures.
        if (r.detail.startsWith(QStringLiteral("stopped")))
            return r.detail;
        [[fallthrough]];
    case S::Refused:
    case S::Failed:
        return QStringLiteral("%1: %2").arg(core::status_name(r.status), r.detail);
    }
    return {};
}

// Write to module's result line, for each way the write can end.
QString write_text(const ModuleResult &r, int address, bool with_address)
{
    using S = ModuleResult::Status;
    switch (r.status) {
    case S::Written: {
        QString text = QStringLiteral("Written to address %1: every setting read back as written").arg(address);
        if (with_address)
            text += QStringLiteral(". The address and communication settings take effect at the module's next power-up");
        return text;
    }
    case S::Differs: {
        QStringList which;
        for (const Difference &d : r.differences)
            which << difference_text(d);
        return QStringLiteral("Written to address %1, but %2 did not take: %3")
            .arg(address)
            .arg(r.differences.size() == 1 ? QStringLiteral("1 setting")
                                           : QStringLiteral("%1 settings").arg(r.differences.size()))
            .arg(which.join(QStringLiteral("; ")));
    }
    case S::NoAnswer:
        return QStringLiteral("No answer from address %1: %2").arg(address).arg(r.detail);
    case S::Failed:
        return QStringLiteral("Writing to address %1 failed: %2").arg(address).arg(r.detail);
    case S::Stopped:
        // "stopped before delay": the writes before it went.
        return r.detail.startsWith(QStringLiteral("stopped "))
                   ? QStringLiteral("Stopped at address %1 %2").arg(address).arg(r.detail.mid(8))
                   : QStringLiteral("Stopped at address %1 before anything was written").arg(address);
    case S::Refused:
        return QStringLiteral("Nothing written: %1").arg(r.detail);
    }
    return {};
}

} // namespace

// ---- a run ----------------------------------------------------------------------------------

// One action that exchanges: it holds the window's guard (a close waits for
// it, then the window goes), shows the window busy, and takes the program's
// Stop for its time; the core it runs lives here, not in the window, so that
// a window destroyed during a wait leaves it whole until the run returns.
// Before every exchange pending events run (a click on Stop among them) and
// the stop is asked: this window's Stop, the program's (stop_flag), a close.
class frm_config::Run {
public:
    // The members are initialised in the order of their declaration, all before the body: the
    // guard is held and the old stop_flag saved before the flag is cleared below. The exchange
    // function holds the Link itself and not the window, so it still works if the window is
    // destroyed during a wait.
    explicit Run(frm_config *w)
        : window_(w), link_(w->link_), hold_(w->guard_.hold()), stop_before_(link_.stop_flag),
          config_([&l = link_](const Request &r) { return l.try_exchange(r); })
    {
        // Events run first, so a Stop clicked during the last exchange counts at once. They may
        // also destroy the window, hence the QPointer: it is tested after the events and before
        // any member is read.
        stop_ = [w = QPointer<frm_config>(w)] {
            QCoreApplication::processEvents();
            return !w || w->stop_requested_ || w->link_.stop_flag == 1;
        };
        config_.set_hooks({stop_, {}});
        // Both flags are cleared, as a Stop left over from an earlier run would end this one
        // before its first exchange.
        w->stop_requested_ = false;
        link_.stop_flag = 0;
        w->set_running(true);
    }
    ~Run()
    {
        // A loop this run came inside goes on, unless Stop was asked for.
        if (link_.stop_flag == 0)
            link_.stop_flag = stop_before_;
        // window_ is a plain pointer and may dangle by now, so the hold is asked first. The
        // members are destroyed after this body, which means the controls are back on before the
        // guard is let go.
        if (hold_.alive())
            window_->set_running(false);
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    // False once the window is gone: the caller touches nothing of it.
    bool alive() const { return hold_.alive(); }
    core::ModuleConfig &config() { return config_; }
    // Told after each write: writes sent, writes planned.
    void follow_writes(std::function<void(int, int)> written) { config_.set_hooks({stop_, std::move(written)}); }

private:
    frm_config *window_;
    Link &link_;
    LoopGuard::Hold hold_;
    // The program's stop_flag as it was before this run, put back at the end unless Stop set the
    // flag to 1 in the meantime.
    int16_t stop_before_;
    std::function<bool()> stop_;
    core::ModuleConfig config_;
};

// ---- Read -----------------------------------------------------------------------------------

void frm_config::cmd_read_Click()
{
    if (guard_.busy())
        return;
    Target t;
    // The boxes are read before the Run exists: Run switches the offset box off, and typed_offset
    // gives 0 for a box that is off. The same order holds in Write and Clone.
    if (!guarded([&] { t = target(); }))
        return;
    // Lives to the end of the method, so each return below switches the controls back on and
    // releases the guard.
    Run run(this);
    lbl_result->setText(QStringLiteral("Reading address %1...").arg(t.address));
    prg_progress->setRange(0, 2);
    prg_progress->setValue(0);
    core::ModuleConfig &config = run.config();
    // The exchange lets events run and the window may be gone when it returns; until alive() has
    // said otherwise, only locals may be used. The same test follows each call of the core.
    const auto id = config.identify(t.address, t.offset);
    if (!run.alive())
        return;
    prg_progress->setValue(1);
    QString failed;
    // Null when the list is at "from the module's name". Three cases stop the read: no answer to
    // identify, no model chosen and a name that is no model's, and a chosen model that contradicts
    // the name. A chosen model with an unknown name goes on, so a module that was given a name of
    // its own can still be read.
    const Model *m = t.model;
    if (!id) {
        failed = id.error();
    } else if (!m && !id->model) {
        failed = QStringLiteral("address %1: the module is called \"%2\", which is no model's factory name: choose "
                                "its model in the list")
                     .arg(t.address)
                     .arg(id->identity.name_text());
    } else if (m && id->model && id->model != m) {
        failed = QStringLiteral("address %1: the module is an %2 (its name is \"%3\"), not an %4")
                     .arg(t.address)
                     .arg(model_title(*id->model), id->identity.name_text(), model_title(*m));
    }
    if (!failed.isEmpty()) {
        lbl_result->setText(QStringLiteral("Read failed: %1").arg(failed));
        return;
    }
    // Cannot be null here: without a chosen model, a name that gives no model has already ended
    // the read above.
    if (!m)
        m = id->model;
    const auto snap = config.backup(*m, t.address, t.offset);
    if (!run.alive())
        return;
    prg_progress->setValue(2);
    if (!snap) {
        lbl_result->setText(QStringLiteral("Read failed: %1").arg(snap.error()));
        return;
    }
    // Assigned only after a complete read, so a failed one leaves the earlier configuration on
    // show and ready to save.
    module_ = *snap;
    show_settings();
    show_sources();
    lbl_result->setText(QStringLiteral("Read the %1 at address %2").arg(model_title(*m)).arg(t.address));
}

// ---- Write to module ------------------------------------------------------------------------

void frm_config::cmd_write_Click()
{
    if (guard_.busy())
        return;
    Target t;
    if (!guarded([&] {
            if (!file_)
                throw Refused(QStringLiteral("Open a configuration file first: Write to module writes its settings"));
            t = target();
            if (t.model && t.model != file_->model)
                throw Refused(QStringLiteral("The file is a configuration of an %1, not of an %2: nothing is written")
                                  .arg(model_title(*file_->model), model_title(*t.model)));
        }))
        return;
    const Snapshot source = *file_;
    core::RestoreOptions o;
    o.with_address = chk_with_address->isChecked();
    o.offset = t.offset;
    o.model = t.model;

    Run run(this);
    lbl_result->setText(QStringLiteral("Writing to address %1...").arg(t.address));
    prg_progress->setRange(0, 1);
    prg_progress->setValue(0);
    run.follow_writes([this, w = QPointer<frm_config>(this)](int sent, int planned) {
        if (!w)
            return;
        prg_progress->setRange(0, planned + 1); // the read back is the last step
        prg_progress->setValue(sent);
    });
    const ModuleResult r = run.config().restore(source, t.address, o);
    if (!run.alive())
        return;

    using S = ModuleResult::Status;
    if (!r.read_back.isEmpty()) {
        prg_progress->setValue(prg_progress->maximum());
        if (const auto now = make_snapshot(*source.model, t.address, t.offset, r.read_back, QDateTime::currentDateTime())) {
            module_ = *now;
            show_settings();
            show_sources();
        }
    }
    lbl_result->setText(write_text(r, t.address, o.with_address));
    // A refusal is the user's to read: it said why before anything was written.
    if (r.status == S::Refused)
        msgbox(r.detail);
}

// ---- Clone ----------------------------------------------------------------------------------

void frm_config::cmd_clone_Click()
{
    if (guard_.busy())
        return;
    const Model *model = nullptr;
    int offset = 0;
    QList<int> addresses;
    // All checks come before the table is touched or the run starts, so refused input leaves the
    // results of the previous clone on show.
    if (!guarded([&] {
            const Snapshot *s = clone_source();
            if (!s)
                throw Refused(QStringLiteral("Read a module or open a configuration file first: Clone gives its "
                                             "settings to the modules listed"));
            const auto list = core::parse_address_list(txt_clone->text());
            if (!list)
                throw Refused(QStringLiteral("The addresses to clone to: %1").arg(list.error()));
            addresses = *list;
            model = chosen_model();
            if (model && model != s->model)
                throw Refused(QStringLiteral("The settings are of an %1, not of an %2: nothing is written")
                                  .arg(model_title(*s->model), model_title(*model)));
            offset = typed_offset();
            // The offset is checked against the model of the settings, not the one in the list,
            // because the list may be at "from the module's name".
            if (const auto why = offset_refusal(*s->model, offset))
                throw Refused(*why);
        }))
        return;
    // Copied because clone_source points into file_ or module_, and events run during the clone.
    const Snapshot source = *clone_source();
    core::RestoreOptions o;
    o.offset = offset;
    o.model = model;
    o.with_name = chk_with_name->isChecked();

    const int total = static_cast<int>(addresses.size());
    // All addresses are listed at the start with empty results, so the rows still waiting can be
    // told from those done and nothing of the last clone remains.
    tbl_clone->setRowCount(total);
    for (int r = 0; r < total; ++r) {
        set_cell(tbl_clone, r, CloneAddress, QString::number(addresses[r]));
        set_cell(tbl_clone, r, CloneResult, QString());
    }
    // Declared before the Run because both callbacks hold it by reference: it has to outlive the
    // core that keeps them.
    int done = 0; // modules done; the next one's writes fill its part of the bar
    Run run(this);
    lbl_result->setText(QStringLiteral("Cloning to %1 modules...").arg(total));
    prg_progress->setRange(0, total * 100);
    prg_progress->setValue(0);
    const QPointer<frm_config> w(this);
    run.follow_writes([this, w, &done](int sent, int planned) {
        // Each module has 100 steps of the bar. With one of three modules done and 2 of 5 writes
        // sent, the value is 100 + 40 = 140 of 300. The max keeps a plan of no writes from
        // dividing by zero.
        if (w)
            prg_progress->setValue(done * 100 + 100 * sent / std::max(planned, 1));
    });
    const QList<ModuleResult> rows = run.config().clone(source, addresses, o, [this, w, &done](int n, int, const ModuleResult &r) {
        if (!w)
            return;
        // n counts the modules done from 1, so the module's row is n - 1, and the writes of the
        // next one start at n * 100.
        done = n;
        const bool written = r.status == ModuleResult::Status::Written;
        const QColor colour = written ? QColor() : r.status == ModuleResult::Status::Differs ? differs_colour : failed_colour;
        set_cell(tbl_clone, n - 1, CloneAddress, QString::number(r.address), colour);
        set_cell(tbl_clone, n - 1, CloneResult, clone_text(r), colour);
        // Set after set_cell, which has just put a new item there. The cell may hold only a short
        // status; the tooltip has the full detail.
        tbl_clone->item(n - 1, CloneResult)->setToolTip(r.detail);
        tbl_clone->scrollToItem(tbl_clone->item(n - 1, CloneAddress));
        // Fills the module's whole part, also when it failed or needed fewer writes than planned.
        prg_progress->setValue(n * 100);
    });
    if (!run.alive())
        return;

    // "3 modules: 2 written, 1 no answer", the statuses in their order.
    QMap<int, int> counts;
    // A status not met before starts at 0, so the summary names only the statuses that occurred.
    for (const ModuleResult &r : rows)
        counts[static_cast<int>(r.status)] += 1;
    QStringList summary;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        summary << QStringLiteral("%1 %2").arg(it.value()).arg(core::status_name(static_cast<ModuleResult::Status>(it.key())));
    lbl_result->setText(QStringLiteral("Clone: %1 %2: %3")
                            .arg(total)
                            .arg(total == 1 ? QStringLiteral("module") : QStringLiteral("modules"))
                            .arg(summary.join(QStringLiteral(", "))));
}

} // namespace relvo
