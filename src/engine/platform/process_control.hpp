#pragma once

namespace eng {

// Ending the app from inside: a phone may refuse to let an app close itself,
// so the request comes first and the process ends in any case.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    virtual void requestClose() = 0;
    // Does not return on a device; a test's stand-in records the call and
    // returns, so callers do nothing more after it.
    virtual void endProcess() = 0;
};

}  // namespace eng
