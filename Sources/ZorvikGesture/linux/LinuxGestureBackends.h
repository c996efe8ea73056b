// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/HandGestureEngine.h"
#include "ZorvikGesture/PinchDragPointer.h"

#include <memory>

// The gesture pieces of a Linux desktop: the camera through Qt Multimedia, the hand-pose detector on the models
// the build made (unavailable without them), and the X server's pointer with the GUI application's screens.
namespace LinuxGestureBackends {

HandGestureEngine::Backends engine();
// On the main thread, once the GUI application exists.
std::shared_ptr<PinchDragPointer> pinchDragPointer();

} // namespace LinuxGestureBackends
