// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-cli report as a user runs it, without a display: a site of two
// lines, relvo-sim on a pty and pymodbus playing a 557 over TCP, with one
// module differing from the site, one missing, and loop checks in both
// phases. The PDF's text is read with pdftotext, the JSON is validated
// against docs/report.schema.json, the HTML is one file that needs no other.

#include "cli_run.h"
#include "sim/sim_peers.h"
#include "support/peer_process.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace relvo::test;

namespace {

// Runs a program other than relvo-cli. If it cannot be started or takes over 60 s, the Run comes
// back as constructed, with no output. Both streams are read after the end, as QProcess buffers
// them meanwhile.
Run tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A file that cannot be opened reads as empty, so a report that was not written shows up in the
// checks on its content.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Both peers are members because the report reads the modules live: they must keep running after
// initTestCase has prepared the site and its records.
class TstCliReport : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    SimRun sim;
    PeerProcess peer;
    QString site() const { return dir_.filePath("plant.json"); }

private slots:
    void initTestCase()
    {
        QVERIFY2(sim.start({"--static", "--module", "539@10", "--module", "557@20"}), qPrintable(sim.output()));
        QTRY_COMPARE_WITH_TIMEOUT(cli({"--port", sim.link(), "identify", "20"}).status, 0, 15000);
        const QString image = dir_.filePath("image.json");
        // The backup has to come first, since pymodbus serves its registers from this image.
        QCOMPARE(cli({"--port", sim.link(), "backup", "20", "-o", image}).status, 0);
        const quint16 port = free_tcp_port();
        QVERIFY(peer.start(system_python, {QStringLiteral(RELVO_SOURCE_DIR "/tests/cli/pymodbus_module.py"), image, "tcp",
                                           QString::number(port)},
                           QStringLiteral("READY")));
        const QString tcp = QStringLiteral("127.0.0.1:%1").arg(port);
        QTRY_COMPARE_WITH_TIMEOUT(cli({"--tcp", tcp, "identify", "20"}).status, 0, 15000);
        // Written by hand because it must disagree with the line: 10 is to have mask 3C, which the
        // simulator's module does not hold, and nothing answers at 40. Address 20 is on both
        // lines, which is allowed since each line is a bus of its own.
        const QJsonObject plant{
            {"format", "relvo-site"}, {"version", 1}, {"name", "Boiler house"},
            {"lines", QJsonArray{
                QJsonObject{{"name", "line1"}, {"port", sim.link()}, {"modules", QJsonArray{
                    QJsonObject{{"address", 10}, {"model", "539"}, {"tag", "TT-10"}, {"settings", QJsonObject{{"mask", "3C"}}}},
                    QJsonObject{{"address", 20}, {"model", "557"}, {"tag", "FV-20"}},
                    QJsonObject{{"address", 40}, {"model", "539"}, {"tag", "TT-40"}}}}},
                QJsonObject{{"name", "cabinet"}, {"tcp", tcp}, {"modules", QJsonArray{
                    QJsonObject{{"address", 20}, {"model", "557"}, {"tag", "FV-C20"}}}}}}}};
        QFile f(site());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(plant).toJson());
        // Closed before relvo-cli runs, so that the whole file is on disk when it is read.
        f.close();
        // Status 1 is expected, as one module differs and one is missing.
        QCOMPARE(cli({"check", site()}).status, 1); // a run record for the history
        // Module 10 reads 22, so the first check fails against 30 and the second, as-left, passes.
        // The third needs --line, because address 20 alone would fit two modules; 4.02 is within
        // 0.1 of 4. A status of 0 or 1 is accepted, since the first check is meant to fail, but
        // not the 2 of a refusal.
        for (const QStringList &check : {
                 QStringList{"10", "ch0.input", "--expect", "30", "--tolerance", "1", "--samples", "2", "--every", "0"},
                 QStringList{"10", "ch0.input", "--expect", "22", "--tolerance", "1", "--samples", "2", "--every", "0", "--phase", "as-left"},
                 QStringList{"--line", "cabinet", "20", "ch1.output", "--drive", "4", "--tolerance", "0.1", "--measured", "4.02"}})
            QVERIFY(cli(QStringList{"loopcheck", site()} + check).status <= 1);
    }

    void report_reads_as_a_reader_would()
    {
        const QString pdf = dir_.filePath("plant.pdf");
        const QString json = dir_.filePath("plant-report.json");
        const QString html = dir_.filePath("plant.html");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With both displays and any preset Qt platform taken from the environment, relvo-cli has
        // to draw the PDF without help from a desktop session.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(RELVO_CLI_PATH), {"report", site(), "-o", pdf, "--json", json, "--html", html,
                                                 "--operator", "Anna Rossi", "--reads", "3"});
        QVERIFY(p.waitForFinished(120000));
        const QString said = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(p.exitCode() == 0, qPrintable(said));
        // 10 differs, 40 is missing and the two modules at 20 match. No loop check counts as
        // failed although one did: 10's as-left pass stands for the channel. The site is not
        // accepted, yet the status is 0, because the report itself was made.
        QVERIFY2(said.contains("4 modules: 2 matching, 1 differing, 1 missing; loop checks 2 passed, 0 failed: not accepted"),
                 qPrintable(said));

        const Run text = tool("pdftotext", {"-layout", pdf, "-"});
        QVERIFY2(text.status == 0, qPrintable(text.err));
        // Computed from the site file's bytes independently of relvo-cli. The same hash must be
        // found in the PDF, the JSON and the HTML, which ties each of them to this exact site
        // file.
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(read_all(site()), QCryptographicHash::Sha256).toHex());
        for (const QString &word : {QStringLiteral("Boiler house"), QStringLiteral("Anna Rossi"), hash,
                                    QStringLiteral("TT-10"), QStringLiteral("FV-20"), QStringLiteral("TT-40"),
                                    QStringLiteral("FV-C20"), QStringLiteral("differs"), QStringLiteral("missing"),
                                    QStringLiteral("FAIL"), QStringLiteral("pass"), QStringLiteral("Commissioned by"),
                                    QStringLiteral("Accepted by"), QStringLiteral("-check.json")})
            QVERIFY2(text.out.contains(word), qPrintable(word + u'\n' + text.out));
        // The mask the site asks for, then the one the module holds. The number of spaces is left
        // open, as -layout pads the columns to their place on the page.
        QVERIFY(text.out.contains(QRegularExpression(QStringLiteral("mask +3C +FF"))));
        // pdftotext ends each page with a form feed, so their count is the number of pages.
        const int pages = static_cast<int>(text.out.count(QStringLiteral("\f")));
        QVERIFY(pages >= 2);
        // Each page must name its number, the total, the site and the full hash, so that a loose
        // sheet can still be matched to its report.
        for (int n = 1; n <= pages; ++n)
            QVERIFY2(text.out.contains(QStringLiteral("page %1 of %2 · Boiler house · SHA-256 %3").arg(n).arg(pages).arg(hash)),
                     qPrintable(QString::number(n)));

        // With -c, sys.argv[0] is "-c" itself, so argv[1] is the schema and argv[2] the report.
        // validate raises an exception on a mismatch, which makes Python exit with a status other
        // than 0 and puts the reason on standard error.
        const Run valid = tool(system_python, {"-c", "import json, sys, jsonschema\n"
                                                     "jsonschema.validate(json.load(open(sys.argv[2])), json.load(open(sys.argv[1])),"
                                                     " cls=jsonschema.Draft202012Validator)",
                                               QStringLiteral(RELVO_SOURCE_DIR "/docs/report.schema.json"), json});
        QVERIFY2(valid.status == 0, qPrintable(valid.err));
        const QJsonObject data = QJsonDocument::fromJson(read_all(json)).object();
        QCOMPARE(data.value("site_sha256").toString(), hash);
        QCOMPARE(data.value("modules").toArray().size(), 4);
        // The two checks of ch0.input share one entry, the failed one as as_found and the passed
        // one as as_left.
        const QJsonObject pair = data.value("loopchecks").toArray().first().toObject();
        QCOMPARE(pair.value("as_found").toObject().value("verdict").toString(), QStringLiteral("fail"));
        QCOMPARE(pair.value("as_left").toObject().value("verdict").toString(), QStringLiteral("pass"));

        const QString page = QString::fromUtf8(read_all(html));
        QVERIFY(page.contains("TT-40") && page.contains(hash) && page.contains("<style>"));
        // No src or href at all: styles are inside the page, and no image, script or style sheet
        // is fetched by such an attribute.
        QVERIFY(!page.contains(QRegularExpression(QStringLiteral("(src|href)="))));
    }

    void refused_before_anything_is_read()
    {
        // The site is valid and only -o is left out, so the refusal can have no other cause.
        const Run r = cli({"report", site()});
        QCOMPARE(r.status, 2);
        QVERIFY(r.err.contains("give -o REPORT.pdf"));
    }
};

// Creates a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TstCliReport)
#include "tst_cli_report.moc"
