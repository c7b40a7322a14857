#pragma once
// Compares rectangles by the four numbers the caller reads. QRect's own
// operator== calls every null rectangle equal, so it would miss, say, a
// negative width where an empty answer was expected.

#include <gtest/gtest.h>

#include <QRect>

inline ::testing::AssertionResult sameRect(const QRect& actual, const QRect& expected) {
    if (actual.left() == expected.left() && actual.top() == expected.top() && actual.width() == expected.width() &&
        actual.height() == expected.height())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.left() << ", " << actual.top() << ", " << actual.width()
                                         << " x " << actual.height() << "), expected (" << expected.left() << ", "
                                         << expected.top() << ", " << expected.width() << " x " << expected.height()
                                         << ")";
}

// Qt's rectangle with these edges, right and bottom just outside. Accessible
// elements' rectangles end on their last pixel, so answers taken from them
// come out one narrower and lower than the window.
inline QRect edges(int left, int top, int right, int bottom) {
    QRect rect;
    rect.setCoords(left, top, right - 1, bottom - 1);
    return rect;
}
