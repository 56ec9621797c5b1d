#ifndef KZM_SIM_SIMANIMATION_H
#define KZM_SIM_SIMANIMATION_H

#include <QtCore/qglobal.h>

class SimController;

// Registers that move on their own when animation is on, so a panel shows
// live values without anyone writing to the controller:
// - "D" 0 (byte address 0x4000, low byte first) counts up by one per step,
//   from whatever value it holds, wrapping at 65536;
// - "M" 0 to 7 (byte address 0x0000) carry a running light: exactly one of
//   them is on, moving from M0 towards M7 and starting over.
namespace SimAnimation {

constexpr int kCounterByteAddress = 0x4000;
constexpr int kLightByteAddress = 0x0000;
constexpr int kPeriodMs = 100;

// Step `step` (0, 1, 2, ...) of the animation.
void advance(SimController *controller, quint64 step);

} // namespace SimAnimation

#endif
