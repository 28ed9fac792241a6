#ifndef PTZCTL_KEY_CONTROL_H_
#define PTZCTL_KEY_CONTROL_H_

#include "keyboard.h"
#include "reporters.h"
#include "run.h"

namespace ptzctl {

// --keys: carries out each key as it comes, until a key quits, the terminal
// goes or a signal ends the run. A key held down moves its axis for as long
// as its repeats come; what moves is stopped when its hold runs out.
void CarryOutKeys(Run& run, Keyboard& keyboard, KeyPanelReporter& panel);

// One key; true when it quits.
bool CarryOutKey(Run& run, KeyPanel& panel, Key key);

}  // namespace ptzctl

#endif  // PTZCTL_KEY_CONTROL_H_
