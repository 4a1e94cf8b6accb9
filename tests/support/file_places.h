// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Places where files fail, for tests: a small disk of its own (a tmpfs in a
// temporary folder, which may be filled or made read-only), and device
// nodes and FIFOs made in a temporary folder, never the machine's own.
// Mounting needs root; a test skips when it cannot mount.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace relvo::test {

class SmallDisk {
public:
    explicit SmallDisk(const char *size = "size=64k")
    {
        mounted_ = dir_.isValid() && ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, size) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return mounted_; }
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }

    // Fills what is left of the disk; true when it is full.
    bool fill() const
    {
        QFile f(file(QStringLiteral("filler")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray block(512, 'x');
        while (f.write(block) == block.size()) {
        }
        while (f.write("x", 1) == 1) {
        }
        return true;
    }
    bool make_read_only() const
    {
        return ::mount(nullptr, QFile::encodeName(dir_.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

// A character device node like the machine's (1,3 the null device, 1,5
// zero, 1,9 urandom), made at path.
inline bool make_device(const QString &path, int major_number, int minor_number)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666,
                   makedev(static_cast<unsigned>(major_number), static_cast<unsigned>(minor_number)))
           == 0;
}

inline bool make_fifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

inline bool is_char_device(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

inline bool is_fifo(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

inline QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace relvo::test
