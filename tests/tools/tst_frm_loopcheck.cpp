// SPDX-License-Identifier: GPL-3.0-or-later
// Loop checks and the report from the Site window, against relvo-sim: an
// input taken and kept as relvo-cli keeps it, an output driven and held
// until its measured value is typed, then put back; the report of the saved
// site with the operator's name; a window of the whole site that fits a
// laptop's screen.

#include "core/loopcheck.h"
#include "core/module_config.h"
#include "core/site.h"
#include "link/link.h"
#include "support/bus_fixture.h"
#include "support/message_capture.h"
#include "tools/frm_loopcheck.h"
#include "tools/frm_site.h"
#include "tools_support.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace relvo;
using namespace relvo::catalogue;
using namespace relvo::test;

// Walks one saved site through the loop check window and the report: take an input, hold and
// restore an output, print the result, then open the checks for the whole site. The Site window,
// its site file and the simulator are set up once and shared by all the tests. Qt Test runs the
// slots in the order they are declared, and that order matters, because the report looks for the
// pass and the fail that the two tests before it stored. Dialogs for files and names are replaced
// by functions on the Site window, so nothing waits for a user.
class TstFrmLoopcheck : public QObject {
    Q_OBJECT
    BusFixture bus;
    QPointer<frm_site> w;
    // Holds the site file and the report, and is removed with its contents when the test object is
    // destroyed.
    QTemporaryDir dir;
    QString path() const { return dir.filePath("plant.json"); }

    // Line "line1" on COM1: a 539 at 10, a 557 at 20 and a 539 at 40 that
    // is not there; saved, so that its loop checks have a place.
    void save_site()
    {
        core::Site s;
        s.name = "Boiler house";
        core::SiteLine line;
        line.name = "line1";
        line.link.port = "COM1";
        for (const auto &[address, model, tag] : {std::tuple{10, "539", "TT-10"}, std::tuple{20, "557", "FV-20"},
                                                  std::tuple{40, "539", "TT-40"}}) {
            core::SiteModule m;
            m.address = address;
            m.model = find_model(model);
            m.tag = tag;
            line.modules << m;
        }
        s.lines << line;
        w->set_site(s);
        // Answers the question for a file name with a fixed path, the same one the records are
        // later read from.
        w->choose_save_file = [this](const QString &) { return path(); };
        w->cmd_save_Click();
        QVERIFY(QFileInfo::exists(path()));
    }
    frm_loopcheck *open_checks(int address)
    {
        // Zero leaves the choice in the Site window as it is, for a caller that has chosen a whole
        // line beforehand.
        if (address)
            w->choose(0, address);
        w->cmd_loopcheck_Click();
        const auto all = w->findChildren<frm_loopcheck *>();
        // Windows of earlier tests may still be among the children, so the last one is taken; null
        // means that none opened.
        return all.isEmpty() ? nullptr : all.last();
    }
    int row_of(frm_loopcheck *c, const QString &tag, const QString &channel)
    {
        for (int r = 0; r < c->tbl_loopcheck->rowCount(); ++r)
            if (c->tbl_loopcheck->item(r, frm_loopcheck::Tag)->text() == tag &&
                c->tbl_loopcheck->item(r, frm_loopcheck::Channel)->text() == channel)
                return r;
        // The tests also use -1 as proof that a channel is not listed.
        return -1;
    }
    // The output as the module holds it, read over the line as the window reaches it.
    QString output_of_20(int channel)
    {
        const Model &m = *find_model("557");
        QString out;
        // with_line gives back an empty text on success and a reason otherwise. Either that reason
        // or a failed register read comes back in place of the value, so a comparison with 5 fails
        // showing why.
        const QString why = w->with_line(w->site().lines[0], [&](const core::Exchanger &x, const std::function<bool()> &) {
            const auto regs = core::ModuleConfig(x).read_registers(m, 20);
            out = regs ? display_text(*decode(m, *m.live_value(QString("ch%1.output").arg(channel)), *regs)) : regs.error();
        });
        return why.isEmpty() ? out : why;
    }

private slots:
    void initTestCase()
    {
        // Nothing is started at address 40, so the site's third module stays unanswered and the
        // report has something to call missing.
        QVERIFY2(bus.start({"--static", "--module", "539@10", "--module", "557@20"}), qPrintable(bus.error()));
        QVERIFY(dir.isValid());
        w = bus.open<frm_site>("mnu_site");
        QVERIFY(w);
        // Needs the open Site window, and comes before the tests because their records are kept by
        // the path of the saved site.
        save_site();
    }

    void input_taken_and_kept()
    {
        MessageCapture boxes;
        frm_loopcheck *c = open_checks(10);
        QVERIFY(c);
        QCOMPARE(c->objectName(), QString("frm_loopcheck"));
        const int row = row_of(c, "TT-10", "ch0.input");
        QVERIFY(row >= 0);
        QCOMPARE(row_of(c, "FV-20", "ch1.output"), -1); // the chosen module's channels only
        // Expected value 22 with a tolerance of 0.5, so a reading from 21.5 to 22.5 should pass.
        c->tbl_loopcheck->item(row, frm_loopcheck::Value)->setText("22");
        c->tbl_loopcheck->item(row, frm_loopcheck::Tolerance)->setText("0.5");
        // Take works on the current row, and the live label shows that row's channel.
        c->tbl_loopcheck->setCurrentCell(row, 0);
        QVERIFY2(c->lbl_live->text().startsWith("ch0.input: 22"), qPrintable(c->lbl_live->text()));
        c->cmb_phase->setCurrentText(core::as_left);
        c->txt_note->setText("bath at 22");
        c->cmd_take_Click();
        QCOMPARE(c->tbl_loopcheck->item(row, frm_loopcheck::Verdict)->text(), QString("pass"));
        // Read back from disk, so this checks what was stored and not just what the table shows.
        // The newest record is the last.
        const auto records = core::read_loopchecks(path());
        QVERIFY(records && !records->isEmpty());
        const core::LoopCheck &k = records->last();
        QCOMPARE(k.channel, QString("ch0.input"));
        QCOMPARE(k.phase, core::as_left);
        QCOMPARE(k.samples.size(), frm_loopcheck::samples);
        QCOMPARE(k.note, QString("bath at 22"));
        QCOMPARE(k.tag, QString("TT-10"));
        QCOMPARE(boxes.texts(), QStringList{});
        c->close();
    }

    void output_held_until_measured_then_put_back()
    {
        frm_loopcheck *c = open_checks(20);
        QVERIFY(c);
        const int row = row_of(c, "FV-20", "ch1.output");
        QVERIFY(row >= 0);
        // Read before anything is driven, as the value that must be back at the end.
        const QString before = output_of_20(1);
        c->tbl_loopcheck->item(row, frm_loopcheck::Value)->setText("5");
        c->tbl_loopcheck->item(row, frm_loopcheck::Tolerance)->setText("0.05");
        c->tbl_loopcheck->setCurrentCell(row, 0);
        // The first Take drives the output and leaves it there, without a verdict; the second,
        // with the measured value typed, judges it and puts the output back.
        c->cmd_take_Click();
        QCOMPARE(c->lbl_result->text(), QString("ch1.output driven at 5 mA: enter the measured value"));
        QCOMPARE(output_of_20(1), QString("5"));
        // The measured value is 0.2 away from 5, more than the tolerance of 0.05, hence the fail.
        c->txt_measured->setText("5.2");
        c->cmd_take_Click();
        QCOMPARE(c->tbl_loopcheck->item(row, frm_loopcheck::Verdict)->text(), QString("fail"));
        QCOMPARE(output_of_20(1), before);
        const auto records = core::read_loopchecks(path());
        // The module's own reading is 5.0, which would be within tolerance; the verdict follows
        // the typed measurement, and the record keeps both.
        QCOMPARE(records->last().read_back, std::optional<double>(5.0));
        QCOMPARE(records->last().measured, std::optional<double>(5.2));
        c->close();
    }

    void report_with_the_operator()
    {
        w->choose_name = [](const QString &, const QString &) { return QString("Anna Rossi"); };
        const QString pdf = dir.filePath("plant-report.pdf");
        // The path is captured by value because the function stays in the Site window after this
        // test has returned.
        w->choose_report_file = [pdf](const QString &) { return pdf; };
        MessageCapture boxes;
        w->cmd_report_Click();
        QCOMPARE(boxes.texts(), QStringList{});
        QProcess text;
        // Needs the pdftotext program on the machine; the final dash sends the text to standard
        // output, where it is read below. If it cannot start, the wait fails.
        text.start("pdftotext", {"-layout", pdf, "-"});
        QVERIFY(text.waitForFinished(60000));
        const QString out = QString::fromUtf8(text.readAllStandardOutput());
        // The verdicts come from the checks stored by the two tests above, and the word missing
        // from the module that does not answer.
        for (const char *word : {"Anna Rossi", "TT-10", "FV-20", "TT-40", "missing", "pass", "fail"})
            QVERIFY2(out.contains(word), word);
    }

    void whole_site_fits_a_laptop_screen()
    {
        w->choose(0, 0); // a line chosen: the whole site
        frm_loopcheck *c = open_checks(0);
        QVERIFY(c);
        QVERIFY(c);
        // One channel from each module, including TT-40: a module that does not answer is listed
        // all the same.
        QVERIFY(row_of(c, "TT-10", "ch7.input") >= 0 && row_of(c, "FV-20", "ch3.output") >= 0 && row_of(c, "TT-40", "cjc") >= 0);
        QVERIFY(c->width() <= 1366 && c->height() <= 700);
        // The minimum size is checked too, since a layout that needs more room could not be shrunk
        // to fit the screen.
        QVERIFY(c->minimumSizeHint().width() <= 1366 && c->minimumSizeHint().height() <= 700);
        c->close();
    }
};

QTEST_MAIN(TstFrmLoopcheck)
#include "tst_frm_loopcheck.moc"
