// SPDX-License-Identifier: Apache-2.0

#include "ZorvikLaunch/LsofPortLister.h"

// Answers each listeners call with a fresh run of the stored tool through PortListeners::on.
LsofPortLister::LsofPortLister(QString tool)
    : tool(std::move(tool))
{
}

PortListeners::Answer LsofPortLister::listeners(int port) const
{
    return PortListeners::on(port, tool);
}
