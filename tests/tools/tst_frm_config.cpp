// SPDX-License-Identifier: GPL-3.0-or-later
// The module configuration window against relvo-sim: Read, Save and Open
// with the comparison of a file and a module, Write to module with its read
// back, Clone past a silent module and a module of another model, what is
// refused with nothing sent, Stop (this window's and the program's) during a
// clone, and a close during a write.

#include "catalogue/snapshot.h"
#include "core/module_config.h"
#include "link/link.h"
#include "shell/frm_MDI.h"
#include "support/bus_fixture.h"
#include "support/fake_slave.h"
#include "support/file_places.h"
#include "support/message_capture.h"
#include "support/widgets.h"
#include "tools/config_rows.h"
#include "tools/frm_config.h"
#include "tools_support.h"
#include "widgets/loop_guard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>

using namespace relvo;
using namespace relvo::catalogue;
using namespace relvo::test;

using Changes = QMap<QString, QJsonValue>;
Q_DECLARE_METATYPE(Changes)

namespace {

// The slaves of the requests recorded, each once, in order.
QList<int> slaves_asked(const QStringList &frames)
{
    QList<int> out;
    for (const QString &f : frames) {
        const int slave = f.section(u' ', 0, 0).toInt(nullptr, 16);
        if (!out.contains(slave))
            out << slave;
    }
    return out;
}

// The requests recorded that write (any function but 4).
int writes_in(const QStringList &frames)
{
    return static_cast<int>(std::count_if(frames.begin(), frames.end(),
                                          [](const QString &f) { return f.section(u' ', 1, 1) != QLatin1String("04"); }));
}

} // namespace

class TstFrmConfig : public QObject {
    Q_OBJECT
    BusFixture bus;
    QPointer<frm_config> w;
    QTemporaryDir dir;

    // The 539 at 10 as a file would hold it, with these settings changed.
    Snapshot source(const Changes &changes = {})
    {
        core::ModuleConfig config([](const Request &r) { return link().try_exchange(r); });
        const auto read = config.backup(*find_model("539"), 10);
        if (!read)
            qFatal("no backup: %s", qPrintable(read.error()));
        Snapshot s = *read;
        for (auto it = changes.begin(); it != changes.end(); ++it)
            s.settings[it.key()] = it.value();
        return s;
    }
    QString file_of(const QByteArray &text, const QString &name = "source.json")
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    void open_file(const QString &path)
    {
        w->choose_open_file = [path] { return path; };
        w->cmd_open_Click();
    }
    void read(int address, const QString &model = "from the module's name")
    {
        w->cmb_model->setCurrentText(model);
        w->txt_address->setText(QString::number(address));
        w->cmd_read_Click();
    }
    int row_of(const QString &name) const
    {
        for (int r = 0; r < w->tbl_settings->rowCount(); ++r)
            if (w->tbl_settings->item(r, frm_config::Setting)->text() == name)
                return r;
        return -1;
    }
    QString cell(const QString &name, int column) const
    {
        const int r = row_of(name);
        return r < 0 ? QString("<no row %1>").arg(name) : w->tbl_settings->item(r, column)->text();
    }
    // The settings whose rows are highlighted.
    QStringList highlighted() const
    {
        QStringList out;
        for (int r = 0; r < w->tbl_settings->rowCount(); ++r)
            if (w->tbl_settings->item(r, frm_config::Module)->background().style() != Qt::NoBrush)
                out << w->tbl_settings->item(r, frm_config::Setting)->text();
        return out;
    }
    QStringList clone_rows() const
    {
        QStringList out;
        for (int r = 0; r < w->tbl_clone->rowCount(); ++r)
            out << w->tbl_clone->item(r, frm_config::CloneAddress)->text() + " "
                       + w->tbl_clone->item(r, frm_config::CloneResult)->text();
        return out;
    }

private slots:
    void initTestCase()
    {
        QStringList args = {"--module", "539@10", "--module", "539@11", "--module", "539@13", "--fault",
                            "13:ignore-writes", "--module", "583@20", "--module", "539@40"};
        // Clone targets: 23 is silent; 31 to 36 for Stop.
        for (int a : {21, 22, 23, 24, 31, 32, 33, 34, 35, 36})
            args << "--module" << QString("539@%1").arg(a);
        args << "--fault" << "23:silent";
        // One module of every model from 50 on; a 587 at offset 4.
        for (int i = 0; i < models().size(); ++i)
            args << "--module" << QString("%1@%2").arg(models()[i].name).arg(50 + i);
        args << "--module" << "587@70:9600:offset=4";
        QVERIFY2(bus.start(args), qPrintable(bus.error()));
        QVERIFY(dir.isValid());
    }
    void init()
    {
        w = bus.open<frm_config>("mnu_config");
        QVERIFY(w);
        bus.clear();
    }
    void cleanup()
    {
        link().stop_flag = 1;
        if (w)
            close_window(w); // the next test finds a window just opened
        QTRY_VERIFY(!w);
    }

    void opens_under_tools_after_the_other_items()
    {
        const QList<QAction *> items = bus.mdi()->findChild<QMenu *>("mnu_tools")->actions();
        const auto *config = bus.mdi()->findChild<QAction *>("mnu_config");
        QVERIFY(config);
        QCOMPARE(config->text(), QString("Module configuration"));
        QVERIFY(items.indexOf(config) > items.indexOf(bus.mdi()->findChild<QAction *>("mnu_traffic")));
        QCOMPARE(w->objectName(), QString("frm_config"));
        QCOMPARE(w->windowTitle(), QString("Module configuration"));
        const QStringList wrong = mismatches(
            w, "cmb_model=from the module's name; txt_address=1; txt_offset=0; cmd_read=Read; cmd_save=Save...; "
               "cmd_open=Open...; grp_write=Write to module; chk_with_address=0; cmd_write=Write to module; "
               "grp_clone=Clone; txt_clone=; chk_with_name=0; cmd_clone=Clone; cmd_stop=Stop; cmd_stop.enabled=0; "
               "lbl_module=No module read; lbl_file=No file open; lbl_result=");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        // The offset is the 587's.
        w->cmb_model->setCurrentText("ORVA 539");
        QVERIFY(!w->txt_offset->isEnabled());
        w->cmb_model->setCurrentText("ORVA 587");
        QVERIFY(w->txt_offset->isEnabled());
    }

    // A Read fills a row per setting; a module that fails is the result
    // line, never a message box.
    void read_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("result");
        QTest::newRow("from the module's name") << 10 << "from the module's name" << "Read the ORVA 539 at address 10";
        QTest::newRow("the model chosen") << 10 << "ORVA 539" << "Read the ORVA 539 at address 10";
        QTest::newRow("another model chosen")
            << 10 << "ORVA 583" << "Read failed: address 10: the module is an ORVA 539 (its name is \"M539\"), not an ORVA 583";
        QTest::newRow("silent") << 23 << "from the module's name" << "Read failed: address 23: Timeout";
    }
    void read()
    {
        QFETCH(int, address);
        QFETCH(QString, model);
        QFETCH(QString, result);
        MessageCapture boxes;
        read(address, model);
        QCOMPARE(w->lbl_result->text(), result);
        QCOMPARE(boxes.texts(), QStringList{});
        QVERIFY(!w->running());
        if (!result.startsWith("Read the")) {
            QCOMPARE(w->tbl_settings->rowCount(), 0);
            return;
        }
        const Model &m = *find_model("539");
        QCOMPARE(w->tbl_settings->rowCount(), m.settings.size());
        QVERIFY(w->tbl_settings->isColumnHidden(frm_config::File));
        QVERIFY(!w->tbl_settings->isColumnHidden(frm_config::Module));
        QCOMPARE(w->lbl_module->text(), QString("ORVA 539 at address 10: name \"M539\", firmware %1").arg(w->module()->firmware));
        const auto row = [this](const QString &name) {
            QStringList cells;
            for (int c = 0; c < frm_config::SettingColumns; ++c)
                cells << cell(name, c);
            return cells.join(" | ");
        };
        QCOMPARE(row("name"), QString("name | Module Name | M539 |  |  | 40004-40005 | 13645, 14643 | "));
        QCOMPARE(row("address"), QString("address | Address | 10 |  |  | 40007 | 10 | takes effect at power-up"));
        QCOMPARE(row("delay"), QString("delay | Delay (x1 ms) | %1 |  | ms | 40008 | %1 | ").arg(cell("delay", frm_config::Raw)));
        QCOMPARE(cell("wdt_enable", frm_config::Register), QString("coil 9"));
        QCOMPARE(cell("baud", frm_config::Note), QString("takes effect at power-up"));
        QCOMPARE(highlighted(), QStringList{});
    }

    // Every model: a row per setting, each with its value, register and raw value.
    void read_every_model_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("offset");
        for (int i = 0; i < models().size(); ++i)
            QTest::newRow(qPrintable(models()[i].name)) << models()[i].name << 50 + i << 0;
        QTest::newRow("587 at offset 4") << "587" << 70 << 4;
    }
    void read_every_model()
    {
        QFETCH(QString, model);
        QFETCH(int, address);
        QFETCH(int, offset);
        MessageCapture boxes;
        w->txt_offset->setText(QString::number(offset));
        read(address, offset ? "ORVA 587" : "from the module's name");
        QCOMPARE(w->lbl_result->text(), QString("Read the ORVA %1 at address %2").arg(model).arg(address));
        const Model &m = *find_model(model);
        QCOMPARE(w->tbl_settings->rowCount(), m.settings.size());
        for (int r = 0; r < w->tbl_settings->rowCount(); ++r) {
            const QString name = w->tbl_settings->item(r, frm_config::Setting)->text();
            QCOMPARE(name, m.settings[r].name);
            for (int c : {frm_config::Module, frm_config::Register, frm_config::Raw})
                QVERIFY2(!w->tbl_settings->item(r, c)->text().isEmpty(), qPrintable(name));
        }
        QCOMPARE(w->module()->offset, offset);
        QCOMPARE(boxes.texts(), QStringList{});
    }

    // Save on a full disk: a box with the file and the reason, never
    // "Saved", and the good file as it was.
    void save_on_a_full_disk()
    {
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("a small disk cannot be mounted here");
        MessageCapture boxes;
        read(10);
        const QString path = disk.file("saved.json");
        w->choose_save_file = [&](const QString &) { return path; };
        w->cmd_save_Click();
        QCOMPARE(w->lbl_result->text(), QString("Saved to saved.json"));
        const QByteArray good = contents(path);
        QVERIFY(disk.fill());
        w->lbl_result->clear();
        w->cmd_save_Click();
        QCOMPARE(boxes.texts(), QStringList{"The configuration could not be saved to " + path + ": No space left on device"});
        QCOMPARE(w->lbl_result->text(), QString());
        QCOMPARE(contents(path), good);
    }

    // Open... reads only a regular file of at most 16 MiB, at once.
    void open_refuses_what_is_no_file()
    {
        QTemporaryDir places;
        QVERIFY(make_fifo(places.filePath("fifo")) && make_device(places.filePath("zero"), 1, 5));
        for (const char *name : {"fifo", "zero"}) {
            MessageCapture boxes;
            open_file(places.filePath(name));
            QCOMPARE(boxes.texts(), QStringList{QString(name) + " is not opened: not a regular file"});
        }
    }

    // Save writes relvo-cli's file; opened again it shows beside the module
    // with nothing different.
    void save_and_open()
    {
        MessageCapture boxes;
        read(10);
        QString suggested;
        const QString path = dir.filePath("saved.json");
        w->choose_save_file = [&](const QString &s) {
            suggested = s;
            return path;
        };
        w->cmd_save_Click();
        QCOMPARE(suggested, QString("539-10.json"));
        QCOMPARE(w->lbl_result->text(), QString("Saved to saved.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QCOMPARE(text, to_json(*w->module()));
        const auto parsed = parse_snapshot(text);
        QVERIFY(parsed);
        QCOMPARE(parsed->settings, w->module()->settings);

        open_file(path);
        QCOMPARE(boxes.texts(), QStringList{});
        QVERIFY(!w->tbl_settings->isColumnHidden(frm_config::File));
        QCOMPARE(cell("name", frm_config::File), QString("M539"));
        QCOMPARE(highlighted(), QStringList{});
        QCOMPARE(w->lbl_differences->text(), QString("No setting differs"));
        QVERIFY(w->lbl_file->text().startsWith("saved.json: ORVA 539 read at address 10 on "));
        QCOMPARE(bus.frames.size(), 2); // the identity and the Read; Save and Open send nothing
    }

    // A file with settings changed: exactly those rows stand out, and are counted.
    void compare_data()
    {
        QTest::addColumn<Changes>("changes");
        QTest::newRow("one type") << Changes{{"type", "Tc J"}};
        QTest::newRow("name, delay, a coil")
            << Changes{{"name", "BOIL"}, {"delay", 9}, {"wdt_enable", true}, {"cjc_offset", -150}};
        QTest::newRow("a line setting") << Changes{{"baud", "19200"}};
    }
    void compare()
    {
        QFETCH(Changes, changes);
        MessageCapture boxes;
        read(10);
        Snapshot s = source(changes);
        if (changes.contains("wdt_enable"))
            s.settings["wdt_enable"] = !w->module()->settings.value("wdt_enable").toBool();
        open_file(file_of(to_json(s)));
        QCOMPARE(boxes.texts(), QStringList{});
        QStringList expected = changes.keys();
        QStringList got = highlighted();
        expected.sort();
        got.sort();
        QCOMPARE(got, expected);
        QCOMPARE(w->lbl_differences->text(), differences_text(static_cast<int>(expected.size())));
        for (const QString &name : expected)
            QVERIFY(cell(name, frm_config::Module) != cell(name, frm_config::File));
    }

    // Write to module: written, read back and shown; a module that takes no
    // write is named with each setting that did not take.
    void write_reads_back_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("differ"); // rows highlighted after the read back
        QTest::newRow("written") << 11 << "Written to address 11: every setting read back as written"
                                 << QStringList{"address"};
        QTest::newRow("ignores writes")
            << 13
            << "Written to address 13, but 2 settings did not take: delay (module 0, file 9); type (module Tc K, file Tc J)"
            << QStringList{"address", "delay", "type"};
    }
    void write_reads_back()
    {
        QFETCH(int, address);
        QFETCH(QString, result);
        QFETCH(QStringList, differ);
        MessageCapture boxes;
        open_file(file_of(to_json(source({{"type", "Tc J"}, {"delay", 9}}))));
        bus.clear();
        w->txt_address->setText(QString::number(address));
        w->cmd_write_Click();
        QCOMPARE(w->lbl_result->text(), result);
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(w->prg_progress->value(), w->prg_progress->maximum());
        QCOMPARE(writes_in(bus.frames), 7);
        QCOMPARE(slaves_asked(bus.frames), QList<int>{address});
        // The table shows the module as read back, beside the file.
        QCOMPARE(w->module()->address, address);
        QStringList got = highlighted();
        got.sort();
        QCOMPARE(got, differ);
    }

    // One row per module; a silent module and one of another model do not
    // stop the others, and none is a message box.
    void clone_goes_on_past_failures()
    {
        MessageCapture boxes;
        read(10);
        bus.clear();
        w->txt_clone->setText("20-24");
        w->cmd_clone_Click();
        const QStringList rows = clone_rows();
        QCOMPARE(rows.size(), 5);
        QVERIFY2(rows[0].startsWith("20 refused: ") && rows[0].contains("583"), qPrintable(rows[0]));
        QCOMPARE(rows.mid(1), (QStringList{"21 written", "22 written", "23 no answer", "24 written"}));
        QCOMPARE(w->lbl_result->text(), QString("Clone: 5 modules: 3 written, 1 no answer, 1 refused"));
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(w->prg_progress->value(), w->prg_progress->maximum());
        QVERIFY(!w->running());
        // Nothing was written to the 583 or the silent module.
        QStringList to_others;
        for (const QString &f : bus.frames)
            if (f.startsWith("14 ") || f.startsWith("17 "))
                to_others << f;
        QCOMPARE(writes_in(to_others), 0);
        // Each keeps its own name: every setting but the name, three times.
        QCOMPARE(writes_in(bus.frames), 3 * 6);
    }

    // Refused with a message that says which and why, before anything is sent.
    void refused_with_nothing_sent_data()
    {
        QTest::addColumn<QString>("action");   // write or clone
        QTest::addColumn<QByteArray>("from");  // the source file's text: this replaced ...
        QTest::addColumn<QByteArray>("to");    // ... by this ("TRUNCATE": cut in half; from empty: no file)
        QTest::addColumn<QString>("boxes");    // "name=text" pairs
        QTest::addColumn<QStringList>("says"); // the messages, in order
        const QByteArray same = "\"format\"";
        QTest::newRow("malformed") << "write" << QByteArray("\"settings\"") << QByteArray("\"settings\" [") << ""
                                   << QStringList{"source.json is not opened: ", "Open a configuration file first"};
        QTest::newRow("cut short") << "write" << QByteArray("TRUNCATE") << QByteArray() << ""
                                   << QStringList{"source.json is not opened: ", "Open a configuration file first"};
        QTest::newRow("a value out of range") << "write" << QByteArray("\"delay\": 0") << QByteArray("\"delay\": 300")
                                              << "" << QStringList{"source.json is not opened: settings: 539 delay: 300 is outside 0 to 255", "Open"};
        QTest::newRow("another model chosen") << "write" << same << same << "cmb_model=ORVA 537"
                                              << QStringList{"The file is a configuration of an ORVA 539, not of an ORVA 537"};
        QTest::newRow("an address that is none") << "write" << same << same << "txt_address=300"
                                                 << QStringList{"Address must be a whole number from 1 to 247"};
        QTest::newRow("clone: a value out of range")
            << "clone" << QByteArray("\"wdt_timer\": 20") << QByteArray("\"wdt_timer\": 256") << "txt_clone=21-22"
            << QStringList{"source.json is not opened: settings: 539 wdt_timer: 256 is outside 0 to 255",
                           "Read a module or open a configuration file first"};
        QTest::newRow("clone: another model chosen") << "clone" << same << same << "cmb_model=ORVA 583; txt_clone=21"
                                                     << QStringList{"The settings are of an ORVA 539, not of an ORVA 583"};
        QTest::newRow("clone: a malformed list") << "clone" << same << same << "txt_clone=3..5"
                                                 << QStringList{"The addresses to clone to: \"3..5\" is not an address"};
        QTest::newRow("clone: an address twice") << "clone" << same << same << "txt_clone=21-22,22"
                                                 << QStringList{"The addresses to clone to: address 22 is given twice"};
        QTest::newRow("clone: nothing to give") << "clone" << QByteArray() << QByteArray() << "txt_clone=21"
                                                << QStringList{"Read a module or open a configuration file first"};
    }
    void refused_with_nothing_sent()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, boxes);
        QFETCH(QStringList, says);
        QByteArray text = to_json(source({{"delay", 0}, {"wdt_timer", 20}}));
        bus.clear();
        MessageCapture shown;
        if (!from.isEmpty()) {
            if (from == "TRUNCATE")
                text.truncate(text.size() / 2);
            else
                text.replace(from, to);
            open_file(file_of(text));
        }
        for (const QString &box : boxes.split(u';', Qt::SkipEmptyParts)) {
            const QString name = box.section(u'=', 0, 0).trimmed();
            const QString value = box.section(u'=', 1);
            if (name == "cmb_model")
                w->cmb_model->setCurrentText(value);
            else
                set_texts(w, name + "=" + value);
        }
        if (action == "write")
            w->cmd_write_Click();
        else
            w->cmd_clone_Click();
        const QStringList got = shown.texts();
        QCOMPARE(got.size(), says.size());
        for (int i = 0; i < says.size(); ++i)
            QVERIFY2(got[i].startsWith(says[i]), qPrintable(got[i]));
        QCOMPARE(bus.frames, QStringList{});
        QVERIFY(!w->running());
    }

    // A module of another model at the address: read, refused, nothing written.
    void refused_at_a_module_of_another_model()
    {
        MessageCapture shown;
        open_file(file_of(to_json(source({{"delay", 3}}))));
        bus.clear();
        w->txt_address->setText("20");
        w->cmd_write_Click();
        QCOMPARE(shown.texts().size(), 1);
        QVERIFY2(shown.texts()[0].contains("the module is a 583"), qPrintable(shown.texts()[0]));
        QVERIFY(w->lbl_result->text().startsWith("Nothing written: "));
        QVERIFY(!bus.frames.isEmpty());
        QCOMPARE(writes_in(bus.frames), 0);
    }

    // Stop during a clone: the module under way ends before its next
    // exchange, every one after is not started, and nothing more is sent.
    void stop_during_a_clone_data()
    {
        QTest::addColumn<bool>("program"); // the program's Stop (stop_flag), else this window's
        QTest::newRow("this window's Stop") << false;
        QTest::newRow("the program's Stop") << true;
    }
    void stop_during_a_clone()
    {
        QFETCH(bool, program);
        MessageCapture boxes;
        read(10);
        bus.clear();
        w->txt_clone->setText("31-36");
        // 31: identity, Read, 6 writes (its own name is kept), read back;
        // then 32's identity and Read.
        constexpr int stop_at = 11;
        on_request(w, [&](int n) {
            if (n != stop_at)
                return;
            if (program)
                link().stop_flag = 1;
            else
                user_click(w->cmd_stop);
        });
        w->cmd_clone_Click();
        QCOMPARE(bus.frames.size(), stop_at);
        QCOMPARE(slaves_asked(bus.frames), (QList<int>{31, 32}));
        QCOMPARE(clone_rows(), (QStringList{"31 written", "32 stopped before delay", "33 stopped: not started",
                                            "34 stopped: not started", "35 stopped: not started",
                                            "36 stopped: not started"}));
        QCOMPARE(w->lbl_result->text(), QString("Clone: 6 modules: 1 written, 5 stopped"));
        QCOMPARE(boxes.texts(), QStringList{});
        QVERIFY(!w->running());
        QVERIFY(w->cmd_clone->isEnabled());
        QCOMPARE(link().stop_flag, int16_t(1));
    }

    // A close during a write is held back until the write stops before its
    // next exchange; then the window goes.
    void close_during_a_write()
    {
        MessageCapture boxes;
        open_file(file_of(to_json(source({{"delay", 4}}))));
        bus.clear();
        w->txt_address->setText("40");
        // The close comes while the third request (the first write) waits.
        on_request(w, [&](int n) {
            if (n == 3)
                QTimer::singleShot(0, w, [this] { close_window(w); });
        });
        QPointer<frm_config> window = w;
        w->cmd_write_Click();
        QTRY_VERIFY(!window);
        QCOMPARE(bus.frames.size(), 3);
        QCOMPARE(writes_in(bus.frames), 1);
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(link().stop_flag, int16_t(1)); // no loop is left thought to run
    }
};

QTEST_MAIN(TstFrmConfig)
#include "tst_frm_config.moc"
