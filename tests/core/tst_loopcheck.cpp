// SPDX-License-Identifier: GPL-3.0-or-later
// Loop check records: the verdicts at their edges, a record written and read
// back, appended whole to the site's file, a file with a cut last line
// refused by name, and the channels a model can be checked on.

#include "catalogue/catalogue.h"
#include "core/loopcheck.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace relvo::core;
using relvo::catalogue::find_model;

// Qt Test runs a slot whose name ends in _data before the slot it belongs to, then runs that slot
// once per row, so the verdict and channel cases are tables and their test bodies stay short.
// QFETCH finds a column by its name and type, so both must agree between the two slots. The two
// file tests build records, append them and look at the file itself, each in its own temporary
// directory, so no slot depends on another having run.
class TstLoopcheck : public QObject {
    Q_OBJECT
private slots:
    void input_verdict_data()
    {
        QTest::addColumn<QList<double>>("samples");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<bool>("pass");
        QTest::newRow("all at the value") << QList<double>{100, 100, 100} << 0.0 << true;
        // Both samples are exactly 0.5 from the expected 100, so the limit itself still passes.
        QTest::newRow("every sample at the edge") << QList<double>{99.5, 100.5} << 0.5 << true;
        // The mean is about 99.93, well inside 99.5 to 100.5, but 99.4 is 0.6 away: each sample is
        // judged, not the mean.
        QTest::newRow("mean inside, one sample out") << QList<double>{99.4, 100.2, 100.2} << 0.5 << false;
        QTest::newRow("all out on one side") << QList<double>{100.6, 100.7} << 0.5 << false;
        // With no samples nothing is out of tolerance, yet the verdict must be a fail: an empty
        // check proves nothing.
        QTest::newRow("no samples") << QList<double>{} << 1.0 << false;
        QTest::newRow("tolerance below 0") << QList<double>{100} << -0.1 << false;
    }
    void input_verdict()
    {
        QFETCH(QList<double>, samples);
        QFETCH(double, tolerance);
        QFETCH(bool, pass);
        QCOMPARE(input_passes(100, tolerance, samples), pass);
    }

    void output_verdict_data()
    {
        QTest::addColumn<std::optional<double>>("read_back");
        QTest::addColumn<std::optional<double>>("measured");
        QTest::addColumn<bool>("pass");
        // The optionals are spelled out because a row value must have exactly the column's type; a
        // bare 5.0 would be a double.
        QTest::newRow("read back, measured inside") << std::optional<double>(5.0) << std::optional<double>(5.04) << true;
        QTest::newRow("measured at the edge") << std::optional<double>(5.0) << std::optional<double>(4.95) << true;
        QTest::newRow("measured outside") << std::optional<double>(5.0) << std::optional<double>(5.06) << false;
        // 5.001 is within the 0.05 tolerance, but that applies to the measured value only; the
        // read back has to match what was written.
        QTest::newRow("read back differs") << std::optional<double>(5.001) << std::optional<double>(5.0) << false;
        QTest::newRow("no read back") << std::optional<double>() << std::optional<double>(5.0) << false;
        QTest::newRow("not measured") << std::optional<double>(5.0) << std::optional<double>() << false;
    }
    void output_verdict()
    {
        QFETCH(std::optional<double>, read_back);
        QFETCH(std::optional<double>, measured);
        QFETCH(bool, pass);
        QCOMPARE(output_passes(5.0, 0.05, read_back, measured), pass);
    }

    void records_append_and_read_back()
    {
        QTemporaryDir dir;
        const QString site = dir.filePath("plant.json");
        // min, max and pass are left out here, as conclude_input works them out from the samples;
        // the farthest, 100.3, is 0.3 off with 0.5 allowed.
        LoopCheck in{.site = "Boiler house", .line = "line1", .address = 10, .tag = "TT-101", .model = "539",
                     .channel = "ch3.input", .expected = 100, .tolerance = 0.5, .samples = {99.9, 100.1, 100.3},
                     .unit = "°C", .time = QDateTime::currentDateTime(), .note = "bath at 100"};
        conclude_input(in);
        QCOMPARE(in.min, 99.9);
        QCOMPARE(in.max, 100.3);
        QVERIFY(in.pass);
        // 5.2 is 0.2 from the expected 5 with 0.05 allowed, so this record fails, and a failed
        // check must be stored like a passed one.
        LoopCheck out{.site = "Boiler house", .line = "line1", .address = 20, .tag = "FV-20", .model = "557",
                      .channel = "ch1.output", .phase = as_left, .expected = 5, .tolerance = 0.05, .unit = "V",
                      .read_back = 5.0, .measured = 5.2, .time = QDateTime::currentDateTime()};
        conclude_output(out);
        QVERIFY(!out.pass);
        // append_loopcheck returns the reason for a refusal, so an empty result means the record
        // was written.
        QVERIFY(!append_loopcheck(site, in));
        QVERIFY(!append_loopcheck(site, out));
        const auto back = read_loopchecks(site);
        QVERIFY2(back, qPrintable(back ? QString() : back.error()));
        QCOMPARE(back->size(), 2);
        // Comparing the JSON covers every field to_json writes in one step.
        QCOMPARE(to_json(back->at(0)), to_json(in));
        QCOMPARE(to_json(back->at(1)), to_json(out));
        QFile f(loopchecks_path(site));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count('\n'), 2);
    }

    // A line cut off (a crash of another writer) is never appended to.
    void cut_last_line_is_refused()
    {
        QTemporaryDir dir;
        const QString site = dir.filePath("plant.json");
        LoopCheck c{.site = "x", .address = 1, .model = "539", .channel = "ch0.input"};
        QVERIFY(!append_loopcheck(site, c));
        QFile f(loopchecks_path(site));
        QVERIFY(f.open(QIODevice::Append));
        f.write("{\"site\": \"x\", \"addr");
        f.close();
        // The size is taken after close, when the buffered fragment has reached the file.
        const qint64 size = QFileInfo(f).size();
        const auto why = append_loopcheck(site, c);
        QVERIFY(why);
        QVERIFY2(why->contains(loopchecks_path(site)) && why->contains("not whole"), qPrintable(*why));
        QCOMPARE(QFileInfo(f).size(), size);
        // Reading is refused too, although the first record is whole.
        QVERIFY(!read_loopchecks(site));
    }

    void channels_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("refusal"); // empty: a channel
        QTest::addColumn<bool>("output");
        QTest::newRow("input") << "539" << "ch3.input" << "" << false;
        QTest::newRow("output") << "557" << "ch1.output" << "" << true;
        QTest::newRow("551 output") << "551" << "output" << "" << true;
        QTest::newRow("setting") << "539" << "mask" << "is a setting" << false;
        QTest::newRow("no such channel") << "557" << "ch7.output" << "has no channel ch7.output" << false;
        QTest::newRow("a flag") << "539" << "ch0.open" << "not a measured value" << false;
    }
    void channels()
    {
        QFETCH(QString, model);
        QFETCH(QString, channel);
        QFETCH(QString, refusal);
        QFETCH(bool, output);
        // The model is dereferenced unchecked, so each row must name one the catalogue has.
        const auto c = loop_channel(*find_model(model), channel);
        QCOMPARE(bool(c), refusal.isEmpty());
        // error() may be asked only when there is no channel, so the output column counts only in
        // rows with an empty refusal.
        if (c)
            QCOMPARE(is_output(**c), output);
        else
            QVERIFY2(c.error().contains(refusal), qPrintable(c.error()));
    }
};

QTEST_GUILESS_MAIN(TstLoopcheck)
#include "tst_loopcheck.moc"
