#pragma once

// Acts on windows that appear while a modal loop runs: polls with a fresh
// single-shot timer (so it also works inside nested loops) until `find` gives
// a widget, then runs `act` on it.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace purlo::test
{

inline void when_shown(std::function<QWidget *()> find, std::function<void(QWidget *)> act,
                       int tries_left = 6000)
{
    QTimer::singleShot(10, [find, act, tries_left] {
        if (QWidget *w = find()) {
            act(w);
            return;
        }
        if (tries_left <= 0) {
            ADD_FAILURE() << "the expected window never appeared";
            return;
        }
        when_shown(find, act, tries_left - 1);
    });
}

// The visible top-level widget of type T that satisfies `pred`.
template <typename T>
std::function<QWidget *()> visible_top_level(std::function<bool(T *)> pred = {})
{
    return [pred]() -> QWidget * {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *typed = qobject_cast<T *>(w);
            if (typed && typed->isVisible() && (!pred || pred(typed)))
                return typed;
        }
        return nullptr;
    };
}

inline std::function<QWidget *()> visible_message_box(QMessageBox::Icon icon)
{
    return visible_top_level<QMessageBox>([icon](QMessageBox *b) { return b->icon() == icon; });
}

} // namespace purlo::test
