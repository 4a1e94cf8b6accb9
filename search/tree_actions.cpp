// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/tree_actions.h"

#include "search/scan_results.h"

#include "catalogue/catalogue.h"
#include "core/backup_files.h"
#include "core/module_config.h"
#include "link/link.h"
#include "link/message.h"
#include "link/transports.h"
#include "search/frm_search.h"
#include "util/file_io.h"
#include "widgets/loop_guard.h"
#include "widgets/window_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>

namespace relvo {

using catalogue::Model;
using core::FoundModule;

namespace {

const QString file_filter = QStringLiteral("Module configuration (*.json);;All files (*)");

// "COM 1; 9600bps; ASCII; Addr: 8", as the search tells where it probes.
QString place_text(const FoundModule &m)
{
    // Only ASCII is named; an RTU module reads "COM 1; 9600bps; Addr: 8".
    return QStringLiteral("%1; %2bps; %3Addr: %4")
        .arg(m.where.port)
        .arg(m.where.baud)
        .arg(m.where.framing == Framing::Ascii ? QStringLiteral("ASCII; ") : QString())
        .arg(m.probed);
}

QString not_written(int address, const QString &path, const QString &why)
{
    return QStringLiteral("address %1: %2 could not be written: %3").arg(address).arg(QDir::toNativeSeparators(path), why);
}

// Why a backup of the module at address cannot be written to path; nothing
// when it can. Asked before the module is read.
QString target_refusal(int address, const QString &path)
{
    const auto why = util::check_output_target(path);
    return why ? not_written(address, path, *why) : QString();
}

// Writes the snapshot's file whole or not at all; the reason when it could not.
QString save(const catalogue::Snapshot &s, const QString &path)
{
    if (const auto why = util::write_file(path, catalogue::to_json(s)))
        return not_written(s.address, path, *why);
    return {};
}

} // namespace

QString backup_file_name(const FoundModule &m, const Model &model)
{
    return core::backup_file_name(m.probed, model);
}

// ---- a backup's serial line -------------------------------------------------------------

// One backup run: holds the search window's guard, takes the program's Stop
// for its time (a Stop anywhere ends it), opens the serial port at each
// module's line and ends with the communication window's Close, as a search
// does. Its core lives here, not in the window, so a window destroyed during
// a wait leaves it whole until the run returns.
class TreeActions::Line {
public:
    // The mode and the stop flag are noted here, before the body below and open() overwrite them;
    // the destructor needs the old values. The exchange function captures the link itself, not the
    // Line or the window.
    explicit Line(TreeActions *a)
        : actions_(a), link_(a->link_), hold_(a->guard_.hold()), mode_before_(link_.com_mode),
          stop_before_(link_.stop_flag), config_([&l = link_](const Request &r) { return l.try_exchange(r); })
    {
        // Processing events keeps Stop and close working during a backup, but may also destroy the
        // window and this TreeActions with it. The QPointer then turns null and has to be tested
        // before stop_requested_ is read.
        config_.set_hooks({[a = QPointer<TreeActions>(a), &l = link_] {
                               QCoreApplication::processEvents();
                               return !a || a->stop_requested_ || l.stop_flag == 1;
                           },
                           {}});
        // A Stop left over from earlier would end this run at once, so the request is cleared. A
        // stop flag of 0 marks the link as busy with a loop, which is what line_free looks for.
        a->stop_requested_ = false;
        a->running_ = true;
        link_.stop_flag = 0;
    }
    ~Line()
    {
        // The old value comes back only if nobody changed the flag: with 1 before and no Stop, 0
        // returns to 1. A Stop pressed during the run is kept.
        if (link_.stop_flag == 0)
            link_.stop_flag = stop_before_;
        // Needs the link alone, so the port is closed even when the window is gone. It gets the
        // mode from before the run because open() has changed com_mode since.
        core::close_after_search(link_, mode_before_);
        // running_ belongs to the TreeActions, which goes with its window, so it is reset only
        // while the hold is alive.
        if (hold_.alive())
            actions_->running_ = false;
    }
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    // False once the search window is gone: the caller touches nothing of it.
    bool alive() const { return hold_.alive(); }
    // The order matters: once the window is gone the first test answers true and actions_ is not
    // followed.
    bool stopping() const { return !alive() || actions_->stop_requested_ || link_.stop_flag == 1; }

    // The module's configuration, read at the line it was found on.
    catalogue::Result<catalogue::Snapshot> back_up(const FoundModule &m, const Model &model)
    {
        // A port that cannot be opened becomes a failure value like one from the exchange, so
        // back_up_all can note it and go on to the next module.
        if (const QString why = open(m.where); !why.isEmpty())
            return catalogue::failure(QStringLiteral("address %1: %2").arg(m.probed).arg(why));
        return config_.backup(model, m.probed);
    }

private:
    // Opens the serial port at a place, unless it is open there already; why not.
    QString open(const core::ScanPlace &where)
    {
        LinkControl *control = link_.control();
        if (!control)
            return QStringLiteral("no communication window holds the serial port");
        SerialTransport &port = control->serial_port();
        // Set before the shortcut below: two modules at 9600 baud on one port, one RTU and one
        // ASCII, share the open port but still need the mode switched between them.
        link_.com_mode = where.framing == Framing::Ascii ? Link::mode_ascii : Link::mode_rtu;
        // opened_ makes the first module reopen the port even if it is open already, since its
        // settings are not known until this run has set them.
        if (opened_ && port.is_open() && where.port == open_at_.port && where.baud == open_at_.baud)
            return {};
        try {
            if (port.is_open())
                port.close();
            // Takes what follows the last space: "COM 3" gives 3. Text there that is no number
            // gives 0.
            port.set_port_number(where.port.section(QLatin1Char(' '), -1).toInt());
            // The framing leaves the settings alone; 9600 baud gives "9600,n,8,1" for ASCII and
            // RTU alike.
            port.set_settings(QString::number(where.baud) + QStringLiteral(",n,8,1"));
            port.open();
        } catch (const std::exception &e) {
            // The earlier line may be closed by now, so open_at_ must not be trusted for the next
            // module; clearing this forces a fresh opening.
            opened_ = false;
            return QString::fromStdString(e.what());
        }
        opened_ = true;
        open_at_ = where;
        return {};
    }

    TreeActions *actions_;
    Link &link_;
    // Members are destroyed in reverse order, after the destructor's body. The guard is therefore
    // released only once the port is closed and config_ is gone.
    LoopGuard::Hold hold_;
    int16_t mode_before_;
    int16_t stop_before_;
    core::ModuleConfig config_;
    bool opened_ = false;
    core::ScanPlace open_at_;
};

// ---- the actions ----------------------------------------------------------------------------

TreeActions::TreeActions(QWidget *window, QTreeWidget *tree, QLabel *status, LoopGuard &guard, Link &link,
                         const ScanResults &results)
    : QObject(window), window_(window), tree_(tree), status_(status), guard_(guard), link_(link), results_(results)
{
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, &TreeActions::context_menu);
    choose_model = [this](const FoundModule &m) { return ask_model(m); };
    choose_file = [this](const QString &suggested) { return ask_file(suggested); };
    choose_folder = [this] { return ask_folder(); };
}

TreeActions::~TreeActions() = default;

std::unique_ptr<QMenu> TreeActions::menu_for(QTreeWidgetItem *item)
{
    if (!item)
        return nullptr;
    const QString key = item->data(0, Qt::UserRole).toString();
    // No parent: an action that runs long (a backup) may outlive the window
    // that is closed meanwhile, and the menu with it.
    auto menu = std::make_unique<QMenu>();
    auto add = [&](const QString &name, const QString &caption, std::function<void()> action) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, std::move(action));
        return a;
    };
    if (key == QStringLiteral("com")) {
        add(QStringLiteral("mnu_back_up_all"), QStringLiteral("Back up all…"), [this] { back_up_all(); })
            ->setEnabled(results_.has_modules() && !guard_.busy());
        return menu;
    }
    const int index = ScanResults::index_of(item);
    if (!results_.module(index))
        return nullptr;
    add(QStringLiteral("mnu_open_page"), QStringLiteral("Open page"), [this, index] { open_page(index); });
    add(QStringLiteral("mnu_back_up"), QStringLiteral("Back up…"), [this, index] { back_up(index); })
        ->setEnabled(!guard_.busy());
    return menu;
}

void TreeActions::context_menu(const QPoint &at)
{
    // Over empty space itemAt gives null, which menu_for turns into no menu. The menu is owned
    // here and lives until exec returns, that is, until the chosen action is done.
    const std::unique_ptr<QMenu> menu = menu_for(tree_->itemAt(at));
    if (menu)
        menu->exec(tree_->viewport()->mapToGlobal(at));
}

const Model *TreeActions::model_of(const FoundModule &m)
{
    // The user is asked only when the name is unknown to the catalogue. That may open a dialogue
    // and may return null, so callers have to be ready for both.
    if (const Model *known = catalogue::find_by_factory_name(m.identity.name_text()))
        return known;
    return choose_model(m);
}

bool TreeActions::line_free() const
{
    // Anything but 0 means that no loop is using the link. Line sets the flag to 0 itself, so this
    // has to be asked before one is created.
    if (link_.stop_flag != 0)
        return true;
    msgbox(QStringLiteral("A loop is running: Stop it first, a back up opens the serial port at the module's baud rate"));
    return false;
}

void TreeActions::open_page(int index)
{
    const FoundModule *found = results_.module(index);
    if (!found)
        return;
    const FoundModule m = *found;
    const Model *model = model_of(m);
    if (!model)
        return;
    QWidget *page = open_page_beside(window_, model->name);
    if (!page) {
        msgbox(QStringLiteral("No page of the %1 can be opened from here").arg(model->title));
        return;
    }
    if (auto *address = page->findChild<QLineEdit *>(QStringLiteral("Indirizzo")))
        address->setText(QString::number(m.probed));
    // Where the module answered, ready for Open Com; an open link stays as it is.
    if (LinkControl *control = link_.control())
        control->choose_serial_line(m.where.port, m.where.baud, m.where.framing);
}

void TreeActions::back_up(int index)
{
    if (guard_.busy() || !results_.module(index) || !line_free())
        return;
    const FoundModule m = *results_.module(index);
    const Model *model = model_of(m);
    if (!model)
        return;
    const QString path = choose_file(backup_file_name(m, *model));
    if (path.isEmpty())
        return;
    last_folder_ = QFileInfo(path).absolutePath();

    QString failed = target_refusal(m.probed, path);
    bool stopped = false;
    if (failed.isEmpty()) {
        Line line(this);
        status_->setText(QStringLiteral("Backing up: ") + place_text(m));
        const auto snap = line.back_up(m, *model);
        if (!line.alive())
            return;
        stopped = !snap && line.stopping();
        failed = snap ? save(*snap, path) : snap.error();
    }
    if (stopped) {
        status_->setText(QStringLiteral("Back up stopped"));
    } else if (!failed.isEmpty()) {
        status_->setText(QStringLiteral("Back up failed"));
        msgbox(QStringLiteral("Back up failed: ") + failed, MsgButtons::Ok, MsgIcon::Critical);
    } else {
        status_->setText(QStringLiteral("Saved to %1").arg(QFileInfo(path).fileName()));
    }
}

void TreeActions::back_up_all()
{
    const QList<FoundModule> modules = results_.modules();
    if (guard_.busy() || modules.isEmpty() || !line_free())
        return;
    const QString folder = choose_folder();
    if (folder.isEmpty())
        return;
    last_folder_ = folder;

    // Every model is known before the first exchange: a module whose name is
    // its own is asked for first, and left out when the user cancels.
    QStringList not_saved;
    QList<std::pair<FoundModule, const Model *>> todo;
    for (const FoundModule &m : modules) {
        if (const Model *model = model_of(m))
            todo << std::pair{m, model};
        else
            not_saved << QStringLiteral("address %1: no model chosen for \"%2\"").arg(m.probed).arg(m.identity.name_text());
    }

    int saved = 0;
    bool stopped = false;
    QStringList names;
    {
        Line line(this);
        for (const auto &[m, model] : std::as_const(todo)) {
            if (line.stopping()) {
                stopped = true;
                break;
            }
            QString name = backup_file_name(m, *model);
            // The same address and model at two baud rates: the second file names its rate.
            if (names.contains(name))
                name.replace(QStringLiteral(".json"), QStringLiteral("-%1.json").arg(m.where.baud));
            if (const QString refused = target_refusal(m.probed, QDir(folder).filePath(name)); !refused.isEmpty()) {
                not_saved << refused;
                continue;
            }
            status_->setText(QStringLiteral("Backing up: ") + place_text(m));
            const auto snap = line.back_up(m, *model);
            if (!line.alive())
                return;
            if (!snap && line.stopping()) {
                stopped = true;
                break;
            }
            const QString failed = snap ? save(*snap, QDir(folder).filePath(name)) : snap.error();
            if (failed.isEmpty()) {
                ++saved;
                names << name;
            } else {
                not_saved << failed;
            }
        }
        if (!line.alive())
            return;
    }
    const QString where = QDir::toNativeSeparators(folder);
    const QString count = saved == modules.size() ? QStringLiteral("%1 modules").arg(saved)
                                                  : QStringLiteral("%1 of %2 modules").arg(saved).arg(modules.size());
    status_->setText(QStringLiteral("%1: %2 saved in %3")
                         .arg(stopped ? QStringLiteral("Back up stopped") : QStringLiteral("Back up complete"), count,
                              where));
    // One box for the run, however many modules failed.
    if (!not_saved.isEmpty())
        msgbox(QStringLiteral("Not backed up:\n") + not_saved.join(QLatin1Char('\n')));
}

// ---- the dialogues ----------------------------------------------------------------------------

const Model *TreeActions::ask_model(const FoundModule &m)
{
    QStringList titles;
    for (const Model &model : catalogue::models())
        titles << model.title;
    bool ok = false;
    const QString title = QInputDialog::getItem(
        window_, QStringLiteral("Module model"),
        QStringLiteral("The module at address %1 is called \"%2\", which is no model's factory name.\nWhich model is it?")
            .arg(m.probed)
            .arg(m.identity.name_text()),
        titles, 0, false, &ok);
    // On cancel getItem still returns the preselected first title, so only ok tells a choice from
    // a cancel.
    if (!ok)
        return nullptr;
    // The titles were added in the order of catalogue::models(), so a title's position is also its
    // model's index.
    const qsizetype i = titles.indexOf(title);
    return i < 0 ? nullptr : &catalogue::models()[i];
}

QString TreeActions::ask_file(const QString &suggested)
{
    // One remembered folder serves both the file and the folder dialogue; the home folder stands
    // in until a backup has set it.
    const QString dir = last_folder_.isEmpty() ? QDir::homePath() : last_folder_;
    return QFileDialog::getSaveFileName(window_, QStringLiteral("Back up"), QDir(dir).filePath(suggested), file_filter);
}

QString TreeActions::ask_folder()
{
    const QString dir = last_folder_.isEmpty() ? QDir::homePath() : last_folder_;
    return QFileDialog::getExistingDirectory(window_, QStringLiteral("Back up all into"), dir);
}

} // namespace relvo
