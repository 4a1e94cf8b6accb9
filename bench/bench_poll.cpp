// SPDX-License-Identifier: GPL-3.0-or-later
// bench_poll: what a polling page costs over time, in a real window.
//
//   cpu polling over tcp      CPU of the program while the page (the 583
//                             unless --page says otherwise) polls relvo-sim
//                             over Modbus TCP, as % of one core
//   cpu polling over rtu      the same over the simulator's pty at 9600 baud
//   rss over tcp              resident memory before and after a number of
//                             polling passes (after a warm-up)
//   rss over a long poll      with --minutes M: resident memory each minute
//                             of M minutes of polling over TCP, and how far
//                             it moved after the first minute (goal: within
//                             1 MiB); --minutes 60 for an hour
//   flood recovery            a TCP server sends a 1 MiB burst instead of a
//                             reply: the time from that Read until a Read
//                             works again
//
// The windows are the program's own (main window, communication window, the
// page), shown on the platform in QT_QPA_PLATFORM (offscreen unless set).
// The simulator runs as its own process, as under scripts/run; its CPU is
// not counted.

#include "link/link.h"
#include "link/windows_form.h"
#include "link/message.h"
#include "pages/module_page.h"
#include "app/app.h"
#include "shell/frm_MDI.h"
#include "shell/frm_comunica.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <utility>

namespace {

using relvo::frm_comunica;
using relvo::link;
using relvo::ModulePage;

// The page polled and its module on the simulated bus (--page).
struct PageChoice {
    QString model = QStringLiteral("583");
    int address = 83;
};
PageChoice page_choice;
constexpr int warm_up_passes = 1500; // the traffic list is full (1000 lines) after these

[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "bench_poll: %s\n", qPrintable(what));
    std::exit(1);
}

double cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Resident set size in bytes.
qint64 rss_bytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<qint64>(resident) * sysconf(_SC_PAGESIZE);
}

template <class W>
W *child(QWidget *parent, const char *name)
{
    auto *w = parent->findChild<W *>(QString::fromLatin1(name));
    if (!w)
        die(QStringLiteral("no control %1").arg(QLatin1String(name)));
    return w;
}

// relvo-sim with the page's module on a pty and on Modbus TCP.
class Simulator {
public:
    Simulator()
    {
        if (!dir_.isValid())
            die(QStringLiteral("no temporary directory"));
        tty_ = dir_.filePath(QStringLiteral("com1"));
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&proc_, &QProcess::readyReadStandardOutput, [this] { take_output(); });
        proc_.start(QStringLiteral(RELVO_SIM_PATH),
                    {"--pty", tty_, "--tcp", "127.0.0.1:0", "--module",
                     QStringLiteral("%1@%2:9600").arg(page_choice.model).arg(page_choice.address)});
        QElapsedTimer t;
        t.start();
        while (!ready_ && t.elapsed() < 15000 && proc_.state() != QProcess::NotRunning)
            proc_.waitForReadyRead(100);
        if (!ready_)
            die(QStringLiteral("relvo-sim did not start: ") + QString::fromLocal8Bit(proc_.readAllStandardError()));
    }
    ~Simulator()
    {
        proc_.terminate();
        proc_.waitForFinished(3000);
    }
    QString tty() const { return tty_; }
    quint16 tcp_port() const { return tcp_port_; }

private:
    void take_output()
    {
        partial_ += proc_.readAllStandardOutput();
        qsizetype nl;
        while ((nl = partial_.indexOf('\n')) >= 0) {
            const QByteArray line = partial_.left(nl);
            partial_.remove(0, nl + 1);
            if (line.startsWith("relvo-sim: tcp ")) {
                const auto m = QRegularExpression(QStringLiteral(":(\\d+) ")).match(QString::fromLatin1(line));
                tcp_port_ = static_cast<quint16>(m.captured(1).toUInt());
            } else if (line == "relvo-sim: ready") {
                ready_ = true;
            }
        }
    }

    QTemporaryDir dir_;
    QString tty_;
    QProcess proc_;
    QByteArray partial_;
    quint16 tcp_port_ = 0;
    bool ready_ = false;
};

// The main window with the communication window and the page.
class Program {
public:
    explicit Program(const QString &tty)
    {
        qputenv("RELVO_COM1", tty.toLocal8Bit());
        relvo::install_windows();
        mdi_.show();
        mdi_.menu_click(QStringLiteral("mnu_") + page_choice.model);
        page_ = qobject_cast<ModulePage *>(mdi_.window(QStringLiteral("frm_") + page_choice.model));
        if (!page_)
            die(QStringLiteral("the %1 page did not open").arg(page_choice.model));
        page_->Indirizzo->setText(QString::number(page_choice.address));
        // A pass is a request sent on the port or the socket.
        if (!std::exchange(sent_.program, this))
            relvo::link().add_watcher(&sent_);
    }
    qint64 passes() const { return passes_; }
    // Stops polling once `n` more requests have been sent.
    void stop_after(qint64 n) { stop_at_ = passes_ + n; }
    frm_comunica *com() const { return mdi_.comunica(); }
    ModulePage *page() const { return page_; }

    void open_rtu()
    {
        close();
        choose(QStringLiteral("COM 1"));
        child<QPushButton>(com(), "cmd_apri")->click();
        if (!com()->MSComm1().is_open())
            die(QStringLiteral("COM 1 did not open: ") + child<QLineEdit>(com(), "txt_mess")->text());
    }
    void open_tcp(quint16 port)
    {
        close();
        choose(QStringLiteral("TCP/IP"));
        child<QLineEdit>(com(), "txt_IP")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>(com(), "txt_port")->setText(QString::number(port));
        child<QCheckBox>(com(), "TrasmettiTestata")->setChecked(true);
        child<QPushButton>(com(), "cmd_apri")->click();
        QElapsedTimer t;
        t.start();
        while (!com()->Winsock1().is_connected() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!com()->Winsock1().is_connected())
            die(QStringLiteral("no connection to 127.0.0.1:%1").arg(port));
    }
    void close() { com()->cmd_chiudi_Click(); }

    // Polls until `stop` is called; false when a Read failed.
    bool poll()
    {
        page_->cmd_start_Click();
        return relvo::windows_form().com_error == 0;
    }
    void stop() { page_->cmd_stop_Click(); }
    // One Read; true when it worked.
    bool read()
    {
        page_->cmd_leggi_Click();
        return relvo::windows_form().com_error == 0;
    }

private:
    void choose(const QString &port)
    {
        auto *porta = child<QComboBox>(com(), "cmb_porta");
        porta->setCurrentText(port);
        com()->cmb_porta_Click();
    }

    // Counts the requests that went out (the link's watchers live as long as it).
    struct Sent : relvo::ExchangeWatcher {
        Program *program;
        explicit Sent(Program *p) : program(p) {}
        void stepped(relvo::ExchangeStep step, const relvo::Exchange &x) override
        {
            if (step == relvo::ExchangeStep::Sent && !x.sent.isEmpty() && ++program->passes_ == program->stop_at_)
                program->stop();
        }
    };

    relvo::frm_MDI mdi_;
    ModulePage *page_ = nullptr;
    qint64 passes_ = 0;
    qint64 stop_at_ = -1;
    static inline Sent sent_{nullptr};
};

struct PollFigure {
    double cpu_percent = 0;
    qint64 passes = 0;
    double ms_per_pass = 0;
};

PollFigure poll_for(Program &program, double seconds, const char *what)
{
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&] { program.stop(); });
    const qint64 passes0 = program.passes();
    const double cpu0 = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    if (!program.poll())
        die(QStringLiteral("polling over %1 failed").arg(QLatin1String(what)));
    PollFigure f;
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
    f.cpu_percent = 100.0 * (cpu_seconds() - cpu0) / elapsed;
    f.passes = program.passes() - passes0;
    f.ms_per_pass = f.passes > 0 ? 1000.0 * elapsed / static_cast<double>(f.passes) : 0;
    return f;
}

// Polls for a number of passes.
void poll_passes(Program &program, qint64 passes)
{
    program.stop_after(passes);
    if (!program.poll())
        die(QStringLiteral("polling failed after %1 passes").arg(program.passes()));
}

// A Modbus TCP server (with the header) that answers reads with zeros, and
// answers the first request after flood() with a burst of `size` bytes.
class FloodServer {
public:
    FloodServer()
    {
        if (!server_.listen(QHostAddress::LocalHost, 0))
            die(QStringLiteral("cannot start the flooding server: ") + server_.errorString());
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                s->setParent(&server_);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    void flood(qsizetype size) { flood_ = size; }

private:
    void answer(QTcpSocket *s)
    {
        const QByteArray req = s->readAll();
        if (req.size() < 12)
            return;
        if (flood_ > 0) {
            s->write(QByteArray(std::exchange(flood_, 0), '\x5A'));
            return;
        }
        const int count = static_cast<uint8_t>(req[10]) * 256 + static_cast<uint8_t>(req[11]);
        QByteArray pdu = req.mid(6, 2);
        pdu += static_cast<char>(2 * count);
        pdu += QByteArray(2 * count, '\0');
        s->write(req.left(4) + char(pdu.size() >> 8) + char(pdu.size() & 0xFF) + pdu);
    }

    QTcpServer server_;
    qsizetype flood_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_poll"));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("CPU, memory and flood recovery of a polling page."));
    options.addHelpOption();
    const QCommandLineOption seconds_option({QStringLiteral("s"), QStringLiteral("seconds")},
                                            QStringLiteral("Seconds of polling per CPU figure (default 10)."),
                                            QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption passes_option({QStringLiteral("p"), QStringLiteral("passes")},
                                           QStringLiteral("Polling passes of the memory figure (default 5000)."),
                                           QStringLiteral("count"), QStringLiteral("5000"));
    const QCommandLineOption minutes_option({QStringLiteral("m"), QStringLiteral("minutes")},
                                            QStringLiteral("Minutes of the long poll over TCP (default 0: none)."),
                                            QStringLiteral("minutes"), QStringLiteral("0"));
    const QCommandLineOption page_option(QStringLiteral("page"),
                                         QStringLiteral("The page polled: 583 (default) or 539."),
                                         QStringLiteral("model"), QStringLiteral("583"));
    options.addOption(seconds_option);
    options.addOption(passes_option);
    options.addOption(minutes_option);
    options.addOption(page_option);
    options.process(app);
    bool ok_m = false;
    const int minutes = options.value(minutes_option).toInt(&ok_m);
    if (!ok_m || minutes < 0 || minutes > 24 * 60)
        die(QStringLiteral("--minutes wants a whole number from 0 to 1440"));
    if (options.value(page_option) == u"539")
        page_choice = PageChoice{QStringLiteral("539"), 39};
    else if (options.value(page_option) != u"583")
        die(QStringLiteral("--page wants 583 or 539"));
    bool ok_s = false;
    bool ok_p = false;
    const double seconds = options.value(seconds_option).toDouble(&ok_s);
    const qint64 passes = options.value(passes_option).toLongLong(&ok_p);
    if (!ok_s || seconds < 1 || seconds > 3600)
        die(QStringLiteral("--seconds wants a number from 1 to 3600"));
    if (!ok_p || passes < 0)
        die(QStringLiteral("--passes wants a whole number"));

    QStringList boxes;
    relvo::set_message_handler([&boxes](const QString &text, relvo::MsgButtons, relvo::MsgIcon, const QString &) {
        boxes << text;
        return true;
    });

    Simulator sim;
    Program program(sim.tty());

    // 1. CPU while polling over TCP, then over RTU at 9600.
    // The figures are of a poll that has been running a while: the traffic
    // list is full (1000 lines, the oldest dropped), fonts and caches are warm.
    program.open_tcp(sim.tcp_port());
    poll_passes(program, warm_up_passes);
    const PollFigure tcp = poll_for(program, seconds, "tcp");
    std::printf("cpu polling %s over tcp: %.2f %% (%lld passes, %.1f ms a pass)\n", qPrintable(page_choice.model),
                tcp.cpu_percent,
                static_cast<long long>(tcp.passes), tcp.ms_per_pass);
    std::fflush(stdout);

    program.open_rtu();
    poll_passes(program, 5);
    const PollFigure rtu = poll_for(program, seconds, "rtu");
    std::printf("cpu polling %s over rtu at 9600: %.2f %% (%lld passes, %.1f ms a pass)\n",
                qPrintable(page_choice.model), rtu.cpu_percent,
                static_cast<long long>(rtu.passes), rtu.ms_per_pass);
    std::fflush(stdout);

    // 2. Resident memory across polling passes over TCP, after a warm-up
    // that fills the traffic list to its cap.
    if (passes > 0) {
        program.open_tcp(sim.tcp_port());
        poll_passes(program, 100);
        const qint64 before = rss_bytes();
        poll_passes(program, passes);
        const qint64 after = rss_bytes();
        std::printf("rss over tcp: %.2f MiB after warm-up, %.2f MiB after %lld passes (%+.1f KiB, %+.1f bytes a pass)\n",
                    static_cast<double>(before) / 1048576.0, static_cast<double>(after) / 1048576.0,
                    static_cast<long long>(passes), static_cast<double>(after - before) / 1024.0,
                    static_cast<double>(after - before) / static_cast<double>(passes));
        std::fflush(stdout);
    }

    // 3. Resident memory minute by minute over a long poll over TCP.
    if (minutes > 0) {
        program.open_tcp(sim.tcp_port());
        QList<qint64> rss;
        QTimer sample;
        const qint64 passes0 = program.passes();
        QObject::connect(&sample, &QTimer::timeout, [&] {
            rss << rss_bytes();
            std::printf("rss over tcp, minute %lld: %.2f MiB (%lld passes)\n", static_cast<long long>(rss.size()),
                        static_cast<double>(rss.last()) / 1048576.0,
                        static_cast<long long>(program.passes() - passes0));
            std::fflush(stdout);
            if (rss.size() == minutes)
                program.stop();
        });
        sample.start(60'000);
        if (!program.poll())
            die(QStringLiteral("the long poll failed after %1 passes").arg(program.passes() - passes0));
        const double moved = static_cast<double>(rss.last() - rss.first()) / 1048576.0;
        std::printf("rss over a %d-minute poll of the %s page over tcp: %.2f MiB after the first minute, %.2f MiB at "
                    "the end (%+.2f MiB; goal within 1 MiB)\n",
                    minutes, qPrintable(page_choice.model), static_cast<double>(rss.first()) / 1048576.0,
                    static_cast<double>(rss.last()) / 1048576.0, moved);
        std::fflush(stdout);
    }

    // 4. A server floods 1 MiB instead of a reply: from that Read until a
    // Read works again.
    {
        FloodServer server;
        program.open_tcp(server.port());
        if (!program.read())
            die(QStringLiteral("a Read from the flooding server failed before the flood"));
        server.flood(1 << 20);
        QElapsedTimer t;
        t.start();
        int reads = 0;
        bool flooded_read_failed = false;
        while (t.elapsed() < 60000) {
            ++reads;
            if (program.read())
                break;
            flooded_read_failed = true;
        }
        if (!flooded_read_failed)
            die(QStringLiteral("the flooded Read did not fail"));
        if (relvo::windows_form().com_error != 0)
            die(QStringLiteral("no Read worked within 60 s of the flood"));
        std::printf("flood recovery over tcp: %lld ms (1 MiB burst, %d Reads until one worked)\n",
                    static_cast<long long>(t.elapsed()), reads);
        program.close();
    }
    return 0;
}
