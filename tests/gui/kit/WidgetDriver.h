#pragma once
// Finding and driving a window's controls by object name, failing the test
// with the name when a control is missing.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QWidget>
#include <ostream>

namespace kaldra::gui {

template <typename T>
T* Find(const QWidget& window, const char* name) {
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << "no control named " << name;
    return widget;
}

// A real mouse click, so a disabled or hidden control ignores it as it would
// for a player. Check boxes and radios are hit on their mark: a wide one's
// middle can lie beyond its text.
inline void Click(const QWidget& window, const char* name) {
    if (auto* button = Find<QAbstractButton>(window, name)) {
        const bool marked = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
        const QPoint at = marked ? QPoint(8, button->height() / 2) : button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, {}, at);
    }
}

inline void TypeInto(const QWidget& window, const char* name, const QString& text) {
    if (auto* edit = Find<QLineEdit>(window, name)) {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
}

inline bool IsEnabled(const QWidget& window, const char* name) {
    auto* widget = Find<QWidget>(window, name);
    return widget && widget->isEnabled();
}

inline bool IsShown(const QWidget& window, const char* name) {
    auto* widget = Find<QWidget>(window, name);
    return widget && widget->isVisible();
}

}  // namespace kaldra::gui

// Failures print texts, not code units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
