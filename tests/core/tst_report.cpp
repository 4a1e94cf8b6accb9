// SPDX-License-Identifier: GPL-3.0-or-later
// The report's pages as a reader turns them: a site of many modules, each
// with a long table of settings, laid out on A4; no page ends with a
// module's heading or a table's header left alone, every table continued
// on a new page starts with its header again, and every page has its
// footer. Read back with pdftotext, page by page.

#include "core/report.h"
#include "core/report_pdf.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace relvo::core;

namespace {

Report many_modules()
{
    Report r;
    r.site = "Tank farm";
    r.site_sha256 = QByteArray(64, 'c');
    r.operator_name = "Anna Rossi";
    r.time = QDateTime::currentDateTime();
    r.relvo_version = "1.0";
    for (int a = 1; a <= 14; ++a) {
        ModuleReport m;
        m.line = "line1";
        m.address = a;
        m.tag = QString("TT-%1").arg(a, 2, 10, QChar('0'));
        m.model = "539";
        m.state = a == 5 ? "missing" : "ok";
        // Tables of different lengths, so that page breaks fall at every
        // place of a table in turn.
        for (int s = 0; s < (a == 5 ? 0 : 9 + a % 7); ++s)
            m.settings << SettingRow{QString("s%1x%2").arg(a).arg(s), "1", s == 3 ? "2" : "1", "", s == 3};
        r.modules << m;
    }
    return r;
}

QString page_text(const QString &pdf, int page)
{
    QProcess p;
    p.start("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TstReport : public QObject {
    Q_OBJECT
private slots:
    void pages_break_where_a_reader_expects()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath("r.pdf");
        const Report r = many_modules();
        QVERIFY(!write_report_pdf(r, pdf));
        QProcess info;
        info.start("pdfinfo", {pdf});
        QVERIFY(info.waitForFinished(60000));
        const int pages = QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(info.readAllStandardOutput())).captured(1).toInt();
        QVERIFY(pages >= 3);
        const QRegularExpression heading("^line1 · \\d+ · TT-");
        const QRegularExpression header("^Setting\\s+Site\\s+Module\\s+Unit");
        const QRegularExpression row("^s\\d+x\\d+\\s");
        int continued = 0;
        for (int n = 1; n <= pages; ++n) {
            QStringList lines;
            for (const QString &l : page_text(pdf, n).split('\n'))
                if (!l.trimmed().isEmpty())
                    lines << l.trimmed();
            QVERIFY(lines.size() >= 2);
            QCOMPARE(lines.last(), footer_text(r, n, pages));
            const QString last = lines.at(lines.size() - 2);
            QVERIFY2(!heading.match(last).hasMatch() && !header.match(last).hasMatch(), qPrintable(QString("page %1 ends with %2").arg(n).arg(last)));
            if (n > 1 && header.match(lines.first()).hasMatch())
                ++continued;
            QVERIFY2(!row.match(lines.first()).hasMatch(), qPrintable(QString("page %1 starts with a row: %2").arg(n).arg(lines.first())));
        }
        QVERIFY(continued > 0); // some table did run over a page
    }
};

QTEST_MAIN(TstReport)
#include "tst_report.moc"
