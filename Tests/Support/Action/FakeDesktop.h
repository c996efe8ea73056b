// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "FakeAccessibilityTree.h"
#include "FakeClipboard.h"
#include "FakeSyntheticInput.h"
#include "FakeWindowSystem.h"
#include "RecordingCursor.h"
#include "ZorvikAction/ScreenCapture.h"
#include "ZorvikAction/SystemActor.h"

// Every seam of the system actor faked, and the actor over them.
struct FakeDesktop {
    // Counts every capture, including those that give nothing because a test has emptied png.
    class Screen final : public ScreenCapture {
    public:
        // Starts like a PNG but holds no image, so it serves for comparing bytes, not for
        // decoding.
        std::optional<QByteArray> png = QByteArray("\x89PNG fake");
        int captures = 0;
        std::optional<QByteArray> capturePng() override
        {
            ++captures;
            return png;
        }
    };

    // The fakes are shared with the actor, so a test can change their answers or read their
    // records after the actor is built.
    std::shared_ptr<FakeSyntheticInput> input = std::make_shared<FakeSyntheticInput>();
    std::shared_ptr<FakeAccessibilityTree> accessibility = std::make_shared<FakeAccessibilityTree>();
    std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    std::shared_ptr<RecordingCursor> cursor = std::make_shared<RecordingCursor>();

    SystemActor::Platform platform() const { return {input, accessibility, windows, clipboard, screen, nullptr}; }
    // Every call builds a new actor over the same fakes, whose records therefore add up across
    // actors. A test that needs control over time passes its own clock.
    std::unique_ptr<SystemActor> actor(Clock& clock = Clock::system()) const
    {
        return std::make_unique<SystemActor>(cursor, platform(), clock);
    }
};
