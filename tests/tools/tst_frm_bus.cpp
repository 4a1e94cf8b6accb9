// SPDX-License-Identifier: GPL-3.0-or-later
// The bus overview window against relvo-sim: modules added by model and
// address, their rows and coil LEDs while Start runs, a silent module's row
// (no message box, the others read on), Stop, a close during a pass, a
// double click that opens the module's page at its address, the plant file
// through the window, the log's file and the trend.

#include "core/bus_overview.h"
#include "shell/frm_MDI.h"
#include "support/bus_fixture.h"
#include "support/file_places.h"
#include "support/message_capture.h"
#include "tools/bus_trend.h"
#include "tools/frm_bus.h"
#include "tools_support.h"

#include <lumkey/lumkey.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QValueAxis>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {

QString text(frm_bus *w, int row, int column)
{
    return w->lst_moduli->model()->index(row, column).data().toString();
}

void add(frm_bus *w, const QString &model, int address)
{
    w->cmb_modello->setCurrentText(model);
    w->Indirizzo->setText(QString::number(address));
    w->cmd_aggiungi->click();
}

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstFrmBus : public QObject {
    Q_OBJECT
    BusFixture bus;
    QPointer<frm_bus> w;
    QTemporaryDir dir;

    // Start, and Stop after the first pass after which done() holds.
    void run_until(const std::function<bool()> &done)
    {
        const auto c = connect(&w->overview(), &core::BusOverview::pass_done, w, [this, done] {
            QVERIFY(w->running());
            if (done())
                w->cmd_stop_Click();
        });
        w->cmd_start_Click();
        if (w)
            disconnect(c);
    }
    void stop()
    {
        if (w)
            w->cmd_stop_Click();
        QTRY_VERIFY(!w || !w->running());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(bus.start({"--module", "539@39", "--module", "583@83", "--set", "39:40015=1234", "--coil", "83:17=1"}),
                 qPrintable(bus.error()));
    }
    void init()
    {
        w = bus.open<frm_bus>("mnu_bus");
        QVERIFY(w);
        QVERIFY(!w->overview().set_modules({}));
        w->txt_ciclo->setText("100");
    }
    void cleanup()
    {
        stop();
        link().stop_flag = 1;
        if (w)
            close_window(w);
        QTRY_VERIFY(!w);
    }

    // 60 is silent: its row says so and backs off, the others are read
    // pass after pass, and no message box comes.
    void rows_leds_and_a_silent_module()
    {
        MessageCapture boxes;
        add(w, "539", 39);
        add(w, "557", 60);
        add(w, "583", 83);
        add(w, "583", 83); // listed already
        QCOMPARE(boxes.texts(), QStringList{"Address 83 is listed already (583)"});
        QCOMPARE(w->lst_moduli->model()->rowCount(), 3);
        run_until([this] { return w->overview().rows()[2].reads >= 3 && w->overview().rows()[1].failures >= 2; });
        QVERIFY(!w->running());
        QCOMPARE(boxes.texts(), QStringList{"Address 83 is listed already (583)"});
        QCOMPARE(link().stop_flag, int16_t(1));

        QCOMPARE(text(w, 0, frm_bus::State), QStringLiteral("answering"));
        QCOMPARE(text(w, 0, frm_bus::Name), QStringLiteral("M539"));
        // A value does not break across lines.
        QVERIFY2(text(w, 0, frm_bus::Values).contains(QString("ch0.input 123.4 °C").replace(u' ', QChar::Nbsp)),
                 qPrintable(text(w, 0, frm_bus::Values)));
        QVERIFY(!text(w, 0, frm_bus::Last).isEmpty());
        QCOMPARE(text(w, 1, frm_bus::State), QStringLiteral("timeout"));
        QVERIFY(!text(w, 1, frm_bus::Retry).isEmpty());
        QCOMPARE(text(w, 1, frm_bus::Values), QString());
        QCOMPARE(text(w, 2, frm_bus::Failures), QStringLiteral("0"));
        // The 583's coil 17 is on, coil 18 off; a LED shows state only.
        auto *on = w->findChild<Lumkey *>("Led_83_17");
        auto *off = w->findChild<Lumkey *>("Led_83_18");
        QVERIFY(on && off);
        QVERIFY(on->Value());
        QVERIFY(!off->Value());
        QVERIFY(on->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(w->cmd_start->isEnabled() && !w->cmd_stop->isEnabled());
    }

    // Closed during a pass: the module being read is read, then the window goes.
    void close_during_a_pass()
    {
        add(w, "539", 39);
        add(w, "583", 83);
        int read = -1;
        connect(&w->overview(), &core::BusOverview::row_changed, this, [&](int i) { read = i; });
        connect(&w->overview(), &core::BusOverview::reading, w, [this](int i) {
            if (i == 1)
                w->parentWidget()->close();
        });
        w->cmd_start_Click();
        QTRY_VERIFY(!w);
        QCOMPARE(read, 1);
        QCOMPARE(link().stop_flag, int16_t(1));
    }

    void double_click_opens_the_page()
    {
        add(w, "583", 83);
        add(w, "539", 39);
        const QRect cell = w->lst_moduli->visualRect(w->lst_moduli->model()->index(1, frm_bus::Address));
        QTest::mouseClick(w->lst_moduli->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(w->lst_moduli->viewport(), Qt::LeftButton, {}, cell.center());
        QWidget *page = bus.mdi()->window("frm_539");
        QVERIFY(page);
        QCOMPARE(page->findChild<QLineEdit *>("Indirizzo")->text(), QStringLiteral("39"));
    }

    // Remove takes the row clicked, and nothing without one.
    void remove_the_row_chosen()
    {
        add(w, "583", 83);
        add(w, "539", 39);
        w->cmd_rimuovi->click();
        QCOMPARE(w->lst_moduli->model()->rowCount(), 2);
        const QRect cell = w->lst_moduli->visualRect(w->lst_moduli->model()->index(0, frm_bus::Name));
        QTest::mouseClick(w->lst_moduli->viewport(), Qt::LeftButton, {}, cell.center());
        w->cmd_rimuovi->click();
        QCOMPARE(w->lst_moduli->model()->rowCount(), 1);
        QCOMPARE(text(w, 0, frm_bus::Address), QStringLiteral("39"));
        QVERIFY(w->findChild<QWidget *>("coils_39"));
        QTRY_VERIFY(!w->findChild<QWidget *>("coils_83"));
    }

    void plant_file_through_the_window()
    {
        MessageCapture boxes;
        add(w, "539", 39);
        add(w, "583", 83);
        const QString plant = dir.filePath("plant");
        w->choose_file = [&](frm_bus::FileQuestion) { return plant; };
        w->cmd_salva->click();
        QCOMPARE(read_all(plant + ".json"), core::plant_to_json(w->overview().modules()));
        QVERIFY(!w->overview().set_modules({}));
        QCOMPARE(w->lst_moduli->model()->rowCount(), 0);
        w->choose_file = [&](frm_bus::FileQuestion) { return plant + ".json"; };
        w->cmd_apri->click();
        QCOMPARE(w->lst_moduli->model()->rowCount(), 2);
        QCOMPARE(text(w, 1, frm_bus::Model), QStringLiteral("583"));
        // A file that is no plant file is refused, the list unchanged.
        QFile other(dir.filePath("other.json"));
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("{\"format\": \"relvo-module-config\"}") > 0);
        other.close();
        w->choose_file = [&](frm_bus::FileQuestion) { return other.fileName(); };
        w->cmd_apri->click();
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY(boxes.texts().first().contains("not a plant file"));
        QCOMPARE(w->lst_moduli->model()->rowCount(), 2);
    }

    // A site file: the modules of the line chosen, those of no known model
    // left out and said.
    void site_file_lists_a_line()
    {
        MessageCapture boxes;
        QFile site(dir.filePath("site.json"));
        QVERIFY(site.open(QIODevice::WriteOnly));
        site.write(R"({"format": "relvo-site", "version": 1, "name": "Plant", "lines": [
            {"name": "a", "port": "COM2", "modules": [{"address": 39, "model": "539"}]},
            {"name": "b", "port": "COM1", "baud": 19200,
             "modules": [{"address": 83, "model": "583"}, {"address": 31, "model": "531"}, {"address": 7, "model": null}]}]})");
        site.close();
        QStringList offered;
        w->choose_line = [&](const QStringList &lines) {
            offered = lines;
            return QString("b");
        };
        w->choose_file = [&](frm_bus::FileQuestion) { return site.fileName(); };
        w->cmd_apri->click();
        QCOMPARE(offered, (QStringList{"a", "b"}));
        QCOMPARE(w->lst_moduli->model()->rowCount(), 2);
        QCOMPARE(text(w, 0, frm_bus::Model), QStringLiteral("583"));
        QCOMPARE(boxes.texts(), QStringList{"Left out, of a model the site does not know: address 7"});
    }

    // A plant file, a PNG and a log onto what is no regular file, or a full
    // disk: a box with the file and the reason; nothing there is replaced.
    void files_refused()
    {
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("a small disk cannot be mounted here");
        QVERIFY(make_fifo(disk.file("fifo.png")) && make_device(disk.file("zero"), 1, 5));
        add(w, "539", 39);
        MessageCapture boxes;
        const QString plant = disk.file("plant.json");
        w->choose_file = [&](frm_bus::FileQuestion) { return plant; };
        w->cmd_salva->click();
        const QByteArray good = contents(plant);
        QVERIFY(good.contains("539"));
        QVERIFY(disk.fill());
        add(w, "583", 83);
        w->cmd_salva->click();
        QCOMPARE(boxes.texts(), QStringList{"The plant file could not be saved to " + plant + ": No space left on device"});
        QCOMPARE(contents(plant), good);
        boxes.messages.clear();
        w->choose_file = [&](frm_bus::FileQuestion) { return disk.file("zero"); };
        w->cmd_apri->click();
        QCOMPARE(boxes.texts(), QStringList{disk.file("zero") + ": not a regular file"});
        QCOMPARE(w->lst_moduli->model()->rowCount(), 2);
        boxes.messages.clear();
        w->trend()->choose_file = [&] { return disk.file("fifo.png"); };
        w->trend()->cmd_png->click();
        QCOMPARE(boxes.texts(), QStringList{"The trend could not be saved to " + disk.file("fifo.png") + ": not a regular file"});
        QVERIFY(is_fifo(disk.file("fifo.png")));
    }

    // A log onto a file that is there continues it: the rows before stay.
    void log_continues_a_file()
    {
        MessageCapture boxes;
        add(w, "539", 39);
        const QString csv = dir.filePath("continued.csv");
        w->choose_file = [&](frm_bus::FileQuestion) { return csv; };
        w->cmb_divisione->setCurrentIndex(0);
        for (int run = 0; run < 2; ++run) {
            const qint64 before = QFileInfo(csv).size();
            w->cmd_log_avvia->click();
            run_until([&] { return QFileInfo(csv).size() > before + 200; });
            w->cmd_log_ferma->click();
        }
        const QList<QByteArray> lines = read_all(csv).split('\n');
        QCOMPARE(lines.count(lines.first()), 1);
        QVERIFY(lines.size() > 4);
        QCOMPARE(boxes.texts(), QStringList{});
    }

    // The log writes a row a pass; the trend draws the values ticked.
    void log_and_trend()
    {
        MessageCapture boxes;
        add(w, "539", 39);
        const QString csv = dir.filePath("bus.csv");
        w->choose_file = [&](frm_bus::FileQuestion) { return csv; };
        w->cmb_divisione->setCurrentIndex(0); // one file
        w->cmd_log_avvia->click();
        QVERIFY(!w->cmd_log_avvia->isEnabled());
        run_until([this] {
            w->trend()->choose("39 ch0.input", true);
            return w->trend()->points("39 ch0.input").size() >= 3;
        });
        w->cmd_log_ferma->click();
        QCOMPARE(w->trend()->points("39 ch0.input").last().y(), 123.4);
        const QList<QByteArray> lines = read_all(csv).split('\n');
        QVERIFY(lines.first().startsWith("time,39 539 state,39 539 cjc [°C],"));
        QCOMPARE(lines.size() - 2, w->log().rows());
        QVERIFY2(w->lbl_log->text().startsWith("Logged to "), qPrintable(w->lbl_log->text()));
        const QString png = dir.filePath("trend.png");
        w->trend()->choose_file = [&] { return png; };
        w->trend()->cmd_png->click();
        QVERIFY(QImage(png).width() > 100);
        QCOMPARE(boxes.texts(), QStringList{});
    }

    // The value axis carries the unit of the values drawn; values of two
    // units get an axis each, and a unit no longer drawn takes its axis away.
    void trend_axis_per_unit_data()
    {
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QStringList>("titles"); // the value axes, left to right
        QTest::newRow("one unit") << QStringList{"1 ch0"} << QStringList{"°C"};
        QTest::newRow("same unit") << QStringList{"1 ch0", "1 ch1"} << QStringList{"°C"};
        QTest::newRow("two units") << QStringList{"1 ch0", "2 out0"} << QStringList{"°C", "mA"};
        QTest::newRow("three units") << QStringList{"1 ch0", "2 out0", "2 n"} << QStringList{"", "°C", "mA"};
        QTest::newRow("nothing") << QStringList{} << QStringList{""};
    }
    void trend_axis_per_unit()
    {
        QFETCH(QStringList, ticked);
        QFETCH(QStringList, titles);
        BusTrend t;
        t.set_choices({{"1 ch0", "1 539", "ch0 [°C]", "°C"},
                       {"1 ch1", "1 539", "ch1 [°C]", "°C"},
                       {"2 out0", "2 551", "out0 [mA]", "mA"},
                       {"2 n", "2 551", "n", ""}});
        for (const QString &key : ticked) {
            t.choose(key, true);
            t.add(key, QDateTime::currentDateTime(), 1.0);
        }
        t.refresh();
        QStringList shown;
        for (QValueAxis *axis : t.value_axes())
            shown << axis->titleText();
        QCOMPARE(shown, titles);
        for (const TrendChoice &c : t.choices())
            if (ticked.contains(c.key))
                QCOMPARE(t.axis_of(c.key)->titleText(), c.unit);
        // Unticked, its unit's axis goes when no other value has that unit.
        if (ticked.size() >= 2) {
            t.choose(ticked.last(), false);
            QCOMPARE(t.value_axes().size(), titles.size() - (titles.size() > 1 ? 1 : 0));
        }
    }

    // The last minutes scroll with the newest reading at the right edge;
    // Pause holds the view still while readings go on coming, and what it
    // shows is kept; Resume moves on to the newest.
    void trend_scrolls_and_pauses()
    {
        BusTrend t;
        t.set_choices({{"1 ch0.input", "1 531", "ch0.input [mA]", "mA"}});
        t.choose("1 ch0.input", true);
        t.txt_minuti->setText("1");
        const qint64 t0 = 1'700'000'000'000;
        const auto feed = [&](int from, int to) {
            for (int s = from; s <= to; ++s)
                t.add("1 ch0.input", QDateTime::fromMSecsSinceEpoch(t0 + s * 1000), s);
            t.refresh();
        };
        feed(0, 120);
        QCOMPARE(t.shown_range(), std::make_pair(t0 + 60'000, t0 + 120'000));
        QCOMPARE(t.points("1 ch0.input").size(), 61); // older ones are dropped
        QCOMPARE(t.points("1 ch0.input").first().x(), double(t0 + 60'000));

        t.cmd_pausa_Click();
        QVERIFY(t.paused());
        QCOMPARE(t.cmd_pausa->text(), QStringLiteral("Resume"));
        feed(121, 150);
        QCOMPARE(t.shown_range(), std::make_pair(t0 + 60'000, t0 + 120'000));
        QCOMPARE(t.points("1 ch0.input").first().x(), double(t0 + 60'000));
        QCOMPARE(t.points("1 ch0.input").last().y(), 150.0);

        t.cmd_pausa_Click();
        QVERIFY(!t.paused());
        QCOMPARE(t.shown_range(), std::make_pair(t0 + 90'000, t0 + 150'000));
        QCOMPARE(t.points("1 ch0.input").size(), 61);
        // A value unticked leaves the chart.
        t.choose("1 ch0.input", false);
        QCOMPARE(t.chosen(), QStringList{});
    }
};

QTEST_MAIN(TstFrmBus)
#include "tst_frm_bus.moc"
