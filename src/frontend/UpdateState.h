#pragma once
// What the update button and the menu item "插件更新(&U)" show, as the core
// knows it: the front end draws each state, it never reads captions.

namespace kaldra {

enum class UpdateState {
    Idle,     // nothing runs: "更新插件" and the menu item can be pressed
    Running,  // a run shows its cancel button; the menu item is greyed
    Busy,     // a check, the cleanup or a run's end: both wait
};

}  // namespace kaldra
