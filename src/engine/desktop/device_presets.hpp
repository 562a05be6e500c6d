#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/device_info.hpp"

namespace eng {

struct DevicePreset {
    std::string name;
    std::string description;
    DeviceInfo info;  // uniqueId is filled in by the host
};

const std::vector<DevicePreset>& devicePresets();
std::optional<DevicePreset> findDevicePreset(const std::string& name);
std::string devicePresetNames();  // comma separated, for messages

}  // namespace eng
