// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikLaunch/PortLister.h"

// Asks the system's lsof tool.
class LsofPortLister final : public PortLister {
public:
    explicit LsofPortLister(QString tool = PortListeners::lsofPath());
    PortListeners::Answer listeners(int port) const override;

private:
    const QString tool;
};
