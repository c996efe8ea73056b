// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/linux/LinuxGestureBackends.h"

#include "ZorvikGesture/linux/OnnxHandPoseDetector.h"
#include "ZorvikGesture/linux/QtCameraSource.h"
#include "ZorvikGesture/linux/ScreenDisplayBounds.h"
#include "ZorvikGesture/linux/XTestSystemPointer.h"

namespace LinuxGestureBackends {

// Each call makes a new camera source and a new detector. The detector only picks its model folder
// here and reads the models on first use, so building the pair does not wait for them.
HandGestureEngine::Backends engine()
{
    return {std::make_shared<QtCameraSource>(), std::make_shared<OnnxHandPoseDetector>()};
}

std::shared_ptr<PinchDragPointer> pinchDragPointer()
{
    return std::make_shared<PinchDragPointer>(
        std::make_shared<XTestSystemPointer>(), std::make_shared<ScreenDisplayBounds>());
}

} // namespace LinuxGestureBackends
