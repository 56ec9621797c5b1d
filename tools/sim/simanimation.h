#ifndef KZM_SIM_SIMANIMATION_H
#define KZM_SIM_SIMANIMATION_H

#include <QtCore/qglobal.h>

class SimController;

// Registers that move on their own when animation is on, so a panel shows
// live values without anyone writing to the controller:
// - "D" 0 (byte address 0x4000, low byte first) counts up by one per step,
//   from whatever value it holds, wrapping at 65536;
// - "M" 8 to 15 (byte address 0x0001) carry a running light: exactly one of
//   them is on, moving from M8 towards M15 and starting over.
// The light keeps clear of "M" 0 to 7, where the documented examples write
// (M5=1) and must read back what they wrote.
namespace SimAnimation {

constexpr int kCounterByteAddress = 0x4000;
constexpr int kLightByteAddress = 0x0001;
constexpr int kPeriodMs = 100;

// Step `step` (0, 1, 2, ...) of the animation.
void advance(SimController *controller, quint64 step);

} // namespace SimAnimation

#endif
