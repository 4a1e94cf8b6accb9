#pragma once
// Finding a window's controls by their names in GUI tests.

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

} // namespace relvo::test
