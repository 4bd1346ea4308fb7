// Discovery: what viFindRsrc finds on the machine. Serial ports are found under /dev
// (ttyS*, ttyUSB*, ttyACM*), USB-TMC instruments in sysfs (UsbTmc.h), LAN instruments and
// serial aliases in the resource file (ResourceFile.h), and, where that file turns it on,
// the VXI-11 instruments that answer a broadcast (Vxi11Search.h).
#pragma once

#include "platform/visa/ResourceFile.h"
#include "platform/visa/ResourceName.h"
#include "platform/visa/visa.h"

#include <string>
#include <vector>

namespace Vyr::Visa {

/// The serial ports of the machine as resources: ttyS<k> as ASRL<k+1>::INSTR (only ports
/// with a UART behind them), USB and ACM ports as ASRL/dev/<name>::INSTR.
std::vector<ResourceEntry> MachineSerialPorts();

/// Whether `name` matches a VISA search expression (SearchExpression.h).
/// VI_ERROR_INV_EXPR for an expression that cannot be read.
ViStatus MatchExpression(const std::string& expression, const std::string& name, bool& matches);

/// The resource names that match a search expression, in the order: machine serial ports,
/// USB-TMC instruments, the resource file, then the instruments that answered a VXI-11
/// broadcast (only when the resource file turns it on). VI_ERROR_RSRC_NFOUND when none
/// does, VI_ERROR_MACHINE_NAVAIL for a "visa://" search.
ViStatus FindResources(const std::string& expression, std::vector<std::string>& found);

} // namespace Vyr::Visa
