#pragma once
#include <optional>
#include <string>

namespace eng {

// The logical content area every position of the game is given in, in
// content units; the engine scales it to the screen with letterboxing.
inline constexpr double contentAreaWidth = 320;
inline constexpr double contentAreaHeight = 480;

enum class Platform { iOS, Android };

// What the phone tells about itself. On the desktop these come from the
// chosen device preset; the desktop build is the development simulator.
struct DeviceInfo {
    Platform platform = Platform::iOS;
    std::string model;                     // "iPhone", "iPad", "SM-G960F" ...
    std::string manufacturer;              // "Apple", "samsung" ...
    std::optional<double> approximateDpi;  // Android only; may be absent
    int pixelWidth = 750;                  // portrait pixels
    int pixelHeight = 1334;
    double safeAreaTopPixels = 0;  // notch or system bar at the top, in pixels
    std::string uniqueId;
    // Proves to the game's own web service that a request comes from the
    // game holding uniqueId (which is published in shared photos' addresses).
    // Sent to that service only; never logged or shown. Empty: none this run.
    std::string secret;
    std::string osVersion;
    bool isSimulator = true;
};

}  // namespace eng
