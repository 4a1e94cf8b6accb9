// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding a window's controls by their names in GUI tests.

#include <QComboBox>
#include <QTest>
#include <QWidget>

namespace relvo::test {

// The control of that objectName inside w; the test stops when there is none.
template <class T>
T *child(QWidget *w, const QString &name)
{
    T *c = w->findChild<T *>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}

// Chooses an item of a list as a click does: it becomes current and the
// list's activated() runs. The test fails when there is no such item.
inline void pick(QComboBox *box, const QString &text)
{
    const int i = box->findText(text);
    QVERIFY2(i >= 0, qPrintable(text));
    box->setCurrentIndex(i);
    emit box->activated(i);
}

} // namespace relvo::test
