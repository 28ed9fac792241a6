#include "key_control.h"

#include <algorithm>

#include "front_end.h"
#include "keys.h"

namespace ptzctl {

void CarryOutKeys(Run& run, Keyboard& keyboard, KeyPanelReporter& panel) {
  for (bool quit = false; !quit;) {
    const auto input = NextInput(run, keyboard, [&panel] { panel.Draw(); });
    if (!input) break;
    if (input->kind != KeyInput::kKey) {
      // A terminal that hung up has nobody left to hold a key.
      if (input->kind == KeyInput::kEnd) {
        run.StopEveryMovingAxis(StopReason::kEndOfInput);
      }
      break;
    }
    quit = CarryOutKey(run, panel.panel(), input->key);
    panel.Draw();
  }
}

bool CarryOutKey(Run& run, KeyPanel& panel, Key key) {
  const KeyAction action = ActionFor(key);
  Holds& holds = run.holds();
  switch (action.kind) {
    case KeyAction::kMove:
      if (panel.told(action.axis) == action.direction) {
        // A repeat of the held key: the move goes on.
        holds.Extend(action.axis, run.now() + holds.hold());
      } else {
        run.Move(action.axis, action.direction);
        // Until the terminal's repeats start, the key counts as held.
        holds.Extend(action.axis,
                     run.now() + std::max<std::chrono::nanoseconds>(
                                     holds.hold(), kKeyRepeatDelay));
      }
      break;
    case KeyAction::kStopAll:
      // Whatever moved the unit: a person who asks for stillness means it.
      run.StopAxes(kAllAxes);
      break;
    case KeyAction::kToggleLight: {
      const bool on = !panel.light().value_or(false);
      if (run.Light(on)) panel.Lit(on);
      break;
    }
    case KeyAction::kReset:
      run.Reset();
      break;
    case KeyAction::kQuit:
      run.StopEveryMovingAxis(StopReason::kEndOfInput);
      return true;
    case KeyAction::kShowKeys:
      panel.ShowKeys();
      break;
    case KeyAction::kNone:
      panel.UnknownKey();
      break;
  }
  return false;
}

}  // namespace ptzctl
