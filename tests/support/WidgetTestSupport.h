#pragma once
// Reaching a window's widgets and actions the way a user's tools do: by
// object name, so the window keeps them private.

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

namespace testsupport {

// The child of `parent` with this object name; a failure when there is none.
template <typename T> T *Child(const QObject &parent, const QString &name)
{
    T *child = parent.findChild<T *>(name);
    EXPECT_NE(child, nullptr) << "no child named " << name.toStdString();
    return child;
}

// The one child of type T; a failure when there is none.
template <typename T> T *Child(const QObject &parent)
{
    T *child = parent.findChild<T *>();
    EXPECT_NE(child, nullptr) << "no child of the type asked for";
    return child;
}

} // namespace testsupport
