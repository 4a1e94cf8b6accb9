// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The peers of relvo-cli serve's tests, each started by the test on
// 127.0.0.1 at a free port and stopped with it: Debian's mosquitto with a
// config of its own (anonymous, with a password file, or on TLS with
// certificates made by openssl for the test), a mosquitto_sub that gathers
// every message under relvo/, and relvo-cli serve itself; and the small
// helpers their checks share.

#include "support/peer_process.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

namespace relvo::test {

// Files a broker run as root reads as its own user.
inline void readable_by_all(const QString &path, bool folder)
{
    auto p = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (folder)
        p |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QFile::setPermissions(path, p);
}

// A certificate authority of its own and what it signs, made by openssl:
// ca.crt, server.crt and server.key (for 127.0.0.1), client.crt and
// client.key.
class Certificates {
public:
    bool make()
    {
        readable_by_all(dir_.path(), true);
        const QString ext = file("server.ext");
        QFile f(ext);
        if (!f.open(QIODevice::WriteOnly) || f.write("subjectAltName=IP:127.0.0.1\n") < 0)
            return false;
        f.close();
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        if (!openssl(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", file("ca.key"), "-out", file("ca.crt"), "-subj", "/CN=relvo test CA", "-days", "2"}))
            return false;
        for (const QString who : {"server", "client"}) {
            const QString csr = file(who + ".csr");
            const QString cn = who == u"server" ? QStringLiteral("/CN=127.0.0.1") : QStringLiteral("/CN=relvo-cli");
            if (!openssl(QStringList{"req"} + ec + QStringList{"-keyout", file(who + ".key"), "-out", csr, "-subj", cn}))
                return false;
            QStringList sign{"x509", "-req", "-in", csr, "-CA", file("ca.crt"), "-CAkey", file("ca.key"), "-CAcreateserial",
                             "-out", file(who + ".crt"), "-days", "2"};
            if (who == u"server")
                sign << "-extfile" << ext;
            if (!openssl(sign))
                return false;
            readable_by_all(file(who + ".key"), false);
        }
        return true;
    }
    QString file(const QString &name) const { return dir_.filePath(name); }
    QString error() const { return error_; }

private:
    bool openssl(const QStringList &args)
    {
        const ProgramRun r = run_program(QStringLiteral("/usr/bin/openssl"), args);
        if (r.status != 0)
            error_ = describe(r);
        return r.status == 0;
    }
    QTemporaryDir dir_;
    QString error_;
};

class Broker {
public:
    // With a user, only that user with that password is let in. Persistent:
    // the sessions outlive a restart.
    // extra: more lines of its config.
    bool start(const QString &user = {}, const QString &password = {}, bool persistent = false, const QString &extra = {})
    {
        port_ = free_tcp_port();
        QString conf = QStringLiteral("listener %1 127.0.0.1\nlog_dest stderr\n").arg(port_) + extra;
        conf += persistent ? QStringLiteral("persistence true\npersistence_location %1/\n").arg(dir_.path())
                           : QStringLiteral("persistence false\n");
        if (user.isEmpty()) {
            conf += QStringLiteral("allow_anonymous true\n");
        } else {
            const QString pw = dir_.filePath(QStringLiteral("passwd"));
            QFile f(pw);
            if (!f.open(QIODevice::WriteOnly) || f.write((user + u':' + password + u'\n').toUtf8()) < 0)
                return false;
            f.close();
            if (run_program(QStringLiteral("/usr/bin/mosquitto_passwd"), {QStringLiteral("-U"), pw}).status != 0)
                return false;
            // Run as root, mosquitto reads it as its own user.
            readable_by_all(dir_.path(), true);
            readable_by_all(pw, false);
            conf += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(pw);
        }
        if (!write_conf(conf))
            return false;
        if (persistent)
            QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                   | QFile::WriteOther | QFile::ExeOther);
        return restart();
    }
    // On TLS only, a client certificate signed by the same CA required.
    bool start_tls(const Certificates &c)
    {
        port_ = free_tcp_port();
        const QString conf = QStringLiteral("listener %1 127.0.0.1\nlog_dest stderr\npersistence false\nallow_anonymous true\n"
                                            "cafile %2\ncertfile %3\nkeyfile %4\nrequire_certificate true\n")
                                 .arg(port_)
                                 .arg(c.file("ca.crt"), c.file("server.crt"), c.file("server.key"));
        return write_conf(conf) && restart();
    }
    // Stopped (SIGTERM), then started again on the same port.
    bool restart()
    {
        peer_.stop();
        return peer_.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), dir_.filePath(QStringLiteral("mosquitto.conf"))},
                           QStringLiteral("running"));
    }
    void stop() { peer_.stop(); }
    quint16 port() const { return port_; }
    QString output() { return peer_.output(); }

private:
    bool write_conf(const QString &conf)
    {
        QFile f(dir_.filePath(QStringLiteral("mosquitto.conf")));
        return f.open(QIODevice::WriteOnly) && f.write(conf.toUtf8()) == conf.toUtf8().size();
    }
    QTemporaryDir dir_;
    PeerProcess peer_;
    quint16 port_ = 0;
};

// Every message under relvo/ since it subscribed (the retained ones first).
class Subscriber {
public:
    bool start(quint16 port, const QStringList &auth = {})
    {
        QObject::connect(&p_, &QProcess::readyReadStandardOutput, [this] { take(); });
        p_.start(QStringLiteral("/usr/bin/mosquitto_sub"),
                 QStringList{"-h", "127.0.0.1", "-p", QString::number(port), "-q", "1", "-v", "-t", "relvo/#"} + auth);
        return p_.waitForStarted(5000);
    }
    ~Subscriber()
    {
        p_.kill();
        p_.waitForFinished();
    }
    // The payloads of a topic in the order they came.
    QStringList of(const QString &topic) const { return messages_.value(topic); }
    QString last(const QString &topic) const
    {
        const QStringList m = of(topic);
        return m.isEmpty() ? QString() : m.last();
    }
    const QStringList &lines() const { return lines_; }

private:
    void take()
    {
        buffer_ += p_.readAllStandardOutput();
        qsizetype end;
        while ((end = buffer_.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(buffer_.left(end));
            buffer_.remove(0, end + 1);
            const qsizetype space = line.indexOf(u' ');
            lines_ << line;
            messages_[line.left(space)] << (space < 0 ? QString() : line.mid(space + 1));
        }
    }
    QProcess p_;
    QByteArray buffer_;
    QStringList lines_;
    QHash<QString, QStringList> messages_;
};

// The writes the TCP simulator logged ("tcp 127.0.0.1:PORT: <header> 0C 05 ...").
inline int writes_logged(const QString &log)
{
    return static_cast<int>(
        log.count(QRegularExpression(QStringLiteral("tcp [0-9.]+:[0-9]+: ([0-9A-F]{2} ){7}(05|06|0F|10) "))));
}

inline QJsonObject json_of(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

inline bool write_text(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// A relvo-sim 539 at 10 whose values move, on 127.0.0.1 at a free port,
// and the site "Boiler house/A" of one line, "moving", that serves it.
template <class Sim>
bool start_moving_site(Sim &sim, const QString &path)
{
    const QString where = QStringLiteral("127.0.0.1:%1").arg(free_tcp_port());
    if (!sim.start({"--module", "539@10", "--tcp", where}, false))
        return false;
    const QJsonObject line{{"name", "moving"}, {"tcp", where},
                           {"modules", QJsonArray{QJsonObject{{"address", 10}, {"model", "539"}}}}};
    return write_text(path, QJsonDocument(QJsonObject{{"format", "relvo-site"}, {"version", 1}, {"name", "Boiler house/A"},
                                                      {"lines", QJsonArray{line}}})
                                .toJson());
}

// relvo-cli serve running until it is ended.
class Serve {
public:
    bool start(const QStringList &args)
    {
        QObject::connect(&p_, &QProcess::readyReadStandardError, [this] { err_ += p_.readAllStandardError(); });
        p_.start(QStringLiteral(RELVO_CLI_PATH), QStringList{"serve"} + args);
        return p_.waitForStarted(10000);
    }
    // Ended as a service is stopped (SIGTERM): the states it leaves on the
    // broker are "offline", so the next service's "online" is its own, sent
    // after it subscribed to its commands.
    ~Serve()
    {
        if (p_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(p_.processId()), SIGTERM);
        if (!p_.waitForFinished(30000)) {
            p_.kill();
            p_.waitForFinished();
        }
    }
    QProcess &process() { return p_; }
    QString err() const { return QString::fromUtf8(err_); }

private:
    QProcess p_;
    QByteArray err_;
};

} // namespace relvo::test
