// SPDX-License-Identifier: GPL-3.0-or-later
// The Site window against relvo-sim: Check and Commission of a site with a
// module that differs and a silent one (each failure its row's status, no
// message box), the Site column edited with the catalogue's choices and a
// value refused, Open and Save, lines and modules added and removed, Stop
// during a check, a close during a commission, and a window that fits a
// laptop's screen with a site of 32 modules.

#include "core/module_config.h"
#include "core/site.h"
#include "link/link.h"
#include "support/bus_fixture.h"
#include "support/fake_slave.h"
#include "support/message_capture.h"
#include "support/widgets.h"
#include "tools/frm_site.h"
#include "tools_support.h"
#include "widgets/loop_guard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace relvo;
using namespace relvo::catalogue;
using namespace relvo::test;

namespace {

// Counts the frames whose second field, the function code, is anything but "04" (read input
// registers). "0A 06 00 00" counts, "0A 04 00 00" does not, and neither the address nor the data
// matters.
int writes_in(const QStringList &frames)
{
    return static_cast<int>(std::count_if(frames.begin(), frames.end(),
                                          [](const QString &f) { return f.section(u' ', 1, 1) != QLatin1String("04"); }));
}

} // namespace

// One simulated bus serves the whole class, while init() opens a new window for each test. What a
// test writes into a module stays there for the next one, so a test that commissions has to put
// the old value back.
class TstFrmSite : public QObject {
    Q_OBJECT
    BusFixture bus;
    // A QPointer turns null when the window is destroyed, and cleanup() and the close test wait
    // for that.
    QPointer<frm_site> w;
    QTemporaryDir dir;

    // Line "line1" on COM1: the 539 at 10 with its mask planned otherwise,
    // the 531 at 11 as it is, and a 539 at 23 that never answers.
    core::Site site()
    {
        // The settings come from the running modules over link(), so the bus must be up. Calling
        // site() adds its own read requests to bus.frames; tests that count frames exactly clear
        // the list after it.
        core::ModuleConfig config([](const Request &r) { return link().try_exchange(r); });
        core::Site s;
        s.name = "Boiler house";
        core::SiteLine line;
        line.name = "line1";
        line.link.port = "COM1";
        for (const auto &[address, model] : {std::pair{10, "539"}, std::pair{11, "531"}, std::pair{23, "539"}}) {
            core::SiteModule m;
            m.address = address;
            m.model = find_model(model);
            m.tag = QString("TT-%1").arg(address);
            // The module at 23 is silent and a backup of it would fail, so its settings are
            // written by hand.
            if (address != 23) {
                const auto read = config.backup(*m.model, address);
                // qFatal ends the program here because QVERIFY leaves with a bare return, which a
                // function that returns a Site cannot have.
                if (!read)
                    qFatal("no backup of %d: %s", address, qPrintable(read.error()));
                Settings settings = read->settings;
                for (const QString &n : core::line_setting_names())
                    settings.remove(n);
                m.settings = settings;
            } else {
                // One setting is enough to give the silent module a row in the table, whose status
                // can then be read.
                m.settings = Settings{{"delay", 3}};
            }
            line.modules << m;
        }
        // The first module of the list is the one at 10. Its simulated mask is FF, so 3C makes
        // this one setting differ. Tests reach it as lines[0].modules[0], so the order of the list
        // above matters.
        line.modules[0].settings->insert("mask", QStringLiteral("3C"));
        s.lines << line;
        return s;
    }
    // Searches the table as it stands now, which shows the module last chosen, so choose() has to
    // come first. Gives -1 when no row has the name.
    int row_of(const QString &name) const
    {
        for (int r = 0; r < w->tbl_site->rowCount(); ++r)
            if (w->tbl_site->item(r, frm_site::Setting)->text() == name)
                return r;
        return -1;
    }
    QString cell(const QString &name, int column) const
    {
        // A missing row comes back as a text such as "<no row mask>", so the failing comparison
        // names it instead of reading a null item.
        const int r = row_of(name);
        return r < 0 ? QString("<no row %1>").arg(name) : w->tbl_site->item(r, column)->text();
    }
    QString tree_status(int address) const
    {
        // Looks at the first line of the site and no other. The address sits in the first column
        // under Qt::UserRole + 1, the status in the second column's text. "<no module>" keeps an
        // absent module apart from one whose status is still empty.
        const QTreeWidgetItem *line = w->tree_site->topLevelItem(0);
        for (int c = 0; c < line->childCount(); ++c)
            if (line->child(c)->data(0, Qt::UserRole + 1).toInt() == address)
                return line->child(c)->text(1);
        return "<no module>";
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(bus.start({"--module", "539@10", "--module", "531@11", "--module", "539@23", "--fault", "23:silent",
                            "--module", "539@31", "--module", "539@32", "--module", "539@33"}),
                 qPrintable(bus.error()));
        QVERIFY(dir.isValid());
    }
    void init()
    {
        w = bus.open<frm_site>("mnu_site");
        QVERIFY(w);
        bus.clear();
    }
    void cleanup()
    {
        // The flag goes up before the window closes, so that an operation a failed test left
        // running comes to its end. The window goes away through the event loop, hence the wait
        // instead of a plain check.
        link().stop_flag = 1;
        if (w)
            close_window(w);
        QTRY_VERIFY(!w);
    }

    void opens_under_tools_with_its_controls()
    {
        const auto *item = bus.mdi()->findChild<QAction *>("mnu_site");
        QVERIFY(item);
        QCOMPARE(item->text(), QString("Site"));
        QCOMPARE(w->objectName(), QString("frm_site"));
        const QStringList wrong = mismatches(
            w, "cmd_open=Open...; cmd_save=Save...; cmd_adopt=Adopt...; cmd_add_line=Add line...; "
               "cmd_add_module=Add module; cmd_remove=Remove; cmd_from_file=From file...; cmd_from_module=From module; "
               "cmd_check=Check; cmd_commission=Commission; chk_replace=0; cmd_stop=Stop; cmd_stop.enabled=0");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QVERIFY(w->findChild<QTreeWidget *>("tree_site"));
        QVERIFY(w->findChild<QTableWidget *>("tbl_site"));
        QVERIFY(w->findChild<QProgressBar *>("prg_progress"));
    }

    void check_then_commission_with_a_silent_module()
    {
        MessageCapture boxes;
        w->set_site(site());
        w->cmd_check_Click();
        QCOMPARE(tree_status(10), QString("differs"));
        QCOMPARE(tree_status(11), QString("ok"));
        QCOMPARE(tree_status(23), QString("missing"));
        // Frames have gathered since init(), so this also covers the backups site() made: neither
        // they nor the check send anything but function 04.
        QCOMPARE(writes_in(bus.frames), 0);
        // choose() takes the line's index and the module's address, not its place in the list.
        w->choose(0, 10);
        QCOMPARE(cell("mask", frm_site::SiteValue), QString("3C"));
        QCOMPARE(cell("mask", frm_site::ModuleValue), QString("FF"));
        QCOMPARE(cell("mask", frm_site::Status), QString("differs"));
        QCOMPARE(cell("delay", frm_site::Status), QString("equal"));
        w->choose(0, 23);
        QCOMPARE(cell("delay", frm_site::Status), QString("read error"));
        // Only the 531 at 11 matches: 10 differs in its mask and 23 did not answer.
        QCOMPARE(w->lbl_result->text(), QString("1 of 3 modules match the site"));

        bus.clear();
        w->cmd_commission_Click();
        // Of all the settings in the site, the mask alone goes out, because the others already
        // equal the module's. The silent module adds no write, and it does not end the run.
        QCOMPARE(writes_in(bus.frames), 1);
        QCOMPARE(tree_status(10), QString("written (1 setting)"));
        QCOMPARE(tree_status(23), QString("missing"));
        w->choose(0, 10);
        QCOMPARE(cell("mask", frm_site::ModuleValue), QString("3C"));
        QCOMPARE(cell("mask", frm_site::Status), QString("written"));
        QCOMPARE(w->lbl_result->text(), QString("2 of 3 modules match the site"));
        QCOMPARE(boxes.texts(), QStringList{});
        QVERIFY(!w->running());
        // The silent module counts as done too, so the bar ends at 3 of 3.
        QCOMPARE(w->prg_progress->value(), 3);

        // The module back as it was.
        core::Site back = site();
        // The simulator now holds 3C. Without this second commission the next site() would plan
        // the same value the module already has, and nothing would differ. No check runs before
        // it, so Commission finds the one difference by itself.
        back.lines[0].modules[0].settings->insert("mask", QStringLiteral("FF"));
        w->set_site(back);
        w->cmd_commission_Click();
        QCOMPARE(tree_status(10), QString("written (1 setting)"));
    }

    void site_column_is_edited_with_the_choices()
    {
        MessageCapture boxes;
        w->set_site(site());
        w->choose(0, 10);
        const int type = row_of("type");
        QVERIFY(type >= 0);
        w->tbl_site->item(type, frm_site::SiteValue)->setText("Tc J");
        QCOMPARE(w->site().lines[0].modules[0].settings->value("type").toString(), QString("Tc J"));
        // A text outside the catalogue's choices gives one box and leaves the site at "Tc J". The
        // cell may get its old text back a little later, so that comparison retries.
        w->tbl_site->item(type, frm_site::SiteValue)->setText("Tc Z");
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY2(boxes.texts().first().contains("Tc Z"), qPrintable(boxes.texts().first()));
        QCOMPARE(w->site().lines[0].modules[0].settings->value("type").toString(), QString("Tc J"));
        QTRY_COMPARE(cell("type", frm_site::SiteValue), QString("Tc J"));
        // Emptied: the site leaves it open.
        w->tbl_site->item(row_of("type"), frm_site::SiteValue)->setText("");
        // An emptied cell removes the key altogether; it does not store an empty value.
        QVERIFY(!w->site().lines[0].modules[0].settings->contains("type"));
        // The editor of a choice lists the catalogue's texts.
        w->tbl_site->editItem(w->tbl_site->item(row_of("type"), frm_site::SiteValue));
        auto *list = w->tbl_site->findChild<QComboBox *>("cmb_site_value");
        QVERIFY(list);
        // findText gives -1 for an absent text. Above 0 also means that "Tc K" is not the first
        // entry.
        QVERIFY(list->findText("Tc K") > 0);
    }

    void open_save_add_and_remove()
    {
        MessageCapture boxes;
        w->set_site(site());
        const QString path = dir.filePath("plant.json");
        // Stands in for the file dialog, which would wait for a user. choose_name and
        // choose_open_file below do the same.
        w->choose_save_file = [path](const QString &) { return path; };
        w->cmd_save_Click();
        QVERIFY(QFileInfo::exists(path));
        w->choose_name = [](const QString &, const QString &) { return QString("line2"); };
        w->cmd_add_line_Click();
        // The new line is chosen at once, with 0 in the place of a module's address, and the
        // module added next goes into it.
        QCOMPARE(w->chosen(), (std::pair<int, int>{1, 0}));
        w->cmb_model->setCurrentText("ORVA 583");
        w->txt_address->setText("12");
        w->cmd_add_module_Click();
        QCOMPARE(w->site().lines[1].modules.size(), 1);
        // Modbus addresses of single modules end at 247. The refusal shows as one box, and the
        // list being empty after 12 is removed proves that 300 was not added.
        w->txt_address->setText("300");
        w->cmd_add_module_Click();
        QCOMPARE(boxes.texts().size(), 1);
        w->choose(1, 12);
        w->cmd_remove_Click();
        QCOMPARE(w->site().lines[1].modules.size(), 0);
        w->choose_open_file = [path] { return path; };
        w->cmd_open_Click();
        // The file was saved before line2 was added, so opening it brings back the one line with
        // its three modules. The JSON comparison then shows that nothing was lost on the way
        // through the file.
        QCOMPARE(w->site().lines.size(), 1);
        QCOMPARE(w->site().lines[0].modules.size(), 3);
        QCOMPARE(core::to_json(w->site()), core::to_json(site()));
    }

    // Stop during a check: the module under way ends, the rest is not asked.
    void stop_during_a_check()
    {
        MessageCapture boxes;
        w->set_site(site());
        bus.clear();
        // Starts false, so the test also fails if the second request never comes. The buttons have
        // to be looked at from inside the callback, since they are enabled again when
        // cmd_check_Click() returns.
        bool greyed = false;
        on_request(w, [&](int n) {
            if (n == 2) {
                greyed = !w->cmd_report->isEnabled() && !w->cmd_loopcheck->isEnabled() && !w->cmd_commission->isEnabled();
                user_click(w->cmd_stop);
            }
        });
        w->cmd_check_Click();
        QVERIFY(greyed);
        // Stop is clicked at the second request, which leaves room for one more frame at most. The
        // empty status of 23 means it was never asked; asked and silent it would read "missing".
        QVERIFY2(bus.frames.size() <= 3, qPrintable(bus.frames.join(" | ")));
        QCOMPARE(tree_status(23), QString());
        QVERIFY(w->lbl_result->text().startsWith("Stopped: "));
        QCOMPARE(boxes.texts(), QStringList{});
        QVERIFY(w->cmd_check->isEnabled());
        QVERIFY(w->cmd_report->isEnabled());
    }

    void close_during_a_commission()
    {
        MessageCapture boxes;
        w->set_site(site());
        bus.clear();
        on_request(w, [&](int n) {
            if (n == 3)
                QTimer::singleShot(0, w, [this] { close_window(w); });
        });
        QPointer<frm_site> window = w;
        w->cmd_commission_Click();
        QTRY_VERIFY(!window);
        // Closing at the third request allows one frame more. The window may be destroyed by now,
        // so nothing from here on touches it.
        QVERIFY(bus.frames.size() <= 4);
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(link().stop_flag, int16_t(1));
    }

    void fits_a_laptop_screen_with_32_modules()
    {
        core::Site big;
        big.name = "Plant";
        for (int l = 0; l < 2; ++l) {
            core::SiteLine line;
            line.name = QString("line%1").arg(l + 1);
            line.link.port = "COM1";
            for (int a = 1; a <= 16; ++a) {
                core::SiteModule m;
                m.address = a;
                // Takes the models in turn, starting at index 1 and wrapping at the end of the
                // catalogue. Both lines use addresses 1 to 16, which is allowed because a module
                // is known by its line and address together.
                m.model = &models()[a % models().size()];
                m.tag = QString("TT-%1%2").arg(l).arg(a, 2, 10, QChar('0'));
                line.modules << m;
            }
            big.lines << line;
        }
        w->set_site(big);
        QVERIFY(w->width() <= 1366 && w->height() <= 700);
        // The minimum size counts as well: a layout that needs more room would push the window
        // past the limit whatever size it was given.
        QVERIFY(w->minimumSizeHint().width() <= 1366 && w->minimumSizeHint().height() <= 700);
        for (QWidget *child : w->findChildren<QWidget *>()) {
            if (!child->isVisible())
                continue;
            // A child's position is relative to its own parent, so its corner is mapped to the
            // window before the two rectangles are compared. Hidden children are skipped, since
            // their geometry need not be laid out.
            const QRect r(child->mapTo(w, QPoint(0, 0)), child->size());
            QVERIFY2(w->rect().contains(r), qPrintable(child->objectName()));
        }
    }
};

QTEST_MAIN(TstFrmSite)
#include "tst_frm_site.moc"
