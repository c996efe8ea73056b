// SPDX-License-Identifier: Apache-2.0

#pragma once

// Takes the application's own windows off the screen while the application captures the screen, so that a
// capture shows what lies below them, and puts each back as it was afterwards: as visible, as focused and in
// the same state as before. Callable from any thread; calls nest, and only the outermost pair acts.
class CaptureVeil {
public:
    virtual ~CaptureVeil() = default;

    // Returns once the windows are off the screen (or, from another thread, once the main thread did not
    // answer in time: the capture then goes ahead with them).
    virtual void cover() = 0;
    virtual void lift() = 0;
};
