#pragma once
// What the device scan knows about a device when it builds its object: the class, address and
// identity handed to every model constructor.

#include <cstdint>
#include <string>

#include "platform/scsi/scsi_transport.h"

namespace orvane::recording {

// A model code. By convention the high byte groups models (0x00 generic, 0x01-0x13 recorder
// groups, 0x20 readers) and the low byte is the model in its group; the driver family is decided
// by the whole id (see device_factory.h).
using DriverId = uint16_t;

// The engine's own device classes; a class mask has bit n set for class n.
enum DeviceClass : uint8_t {
    kDeviceClassPlain = 0,  // direct-access device
    kDeviceClassRecorder = 4,
    kDeviceClassReader = 5,
    kDeviceClassChanger = 8,
};

struct DeviceDescription {
    uint8_t deviceClass = kDeviceClassPlain;
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    DriverId driverId = 0;
    std::string vendor;           // INQUIRY bytes 8-15, trimmed
    std::string product;          // INQUIRY bytes 16-31, trimmed
    std::string revision;         // INQUIRY bytes 32-35, trimmed
    platform::DeviceNodes nodes;  // where the drive lives; its block node is its root
};

}  // namespace orvane::recording
