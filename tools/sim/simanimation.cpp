/*
 * Moves the animated registers through the controller's public accessors; the light's position
 * depends on step alone.
 */
#include "simanimation.h"

#include "simcontroller.h"

namespace SimAnimation {

void advance(SimController *controller, quint64 step)
{
    controller->setWord(kCounterByteAddress, quint16(controller->wordAt(kCounterByteAddress) + 1));
    controller->setByte(kLightByteAddress, quint8(1u << (step % 8)));
}

} // namespace SimAnimation
