#pragma once

// What the card refuses to be set up with. Each check throws
// std::invalid_argument saying what is wrong; `device` names the device in
// the message.

#include "virtual_card/control.h"

namespace virtual_card {

void check_device_config(const DeviceConfig &config, int device);
void check_signal(const Signal &signal, int device);

}  // namespace virtual_card
