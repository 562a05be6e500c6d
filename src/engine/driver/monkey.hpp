#pragma once
#include <cstdint>
#include <string>

#include "engine/driver/driver.hpp"
#include "engine/platform/random.hpp"

namespace eng {

// A restless player: each step is one driver command chosen at random from
// what is really on the screen now (taps on visible hit areas, buttons most
// often; drags and flicks; random UTF-8 typed into a focused text box; the
// back key; suspend and resume; notifications with random payloads; photo
// answers and cancels; waits from nothing to ten days). The same seed on
// the same game gives the same steps, and the steps written out as a
// script (scriptLine) replay the run.
class Monkey {
public:
    // `pictures` is how scripts name the test pictures' directory
    // (testPictureNames are in it).
    Monkey(DriverHost& host, std::uint64_t seed, std::string pictures);
    DriverCommand next();

private:
    double uniform(double lo, double hi);
    int below(int n);
    bool chance(double p);
    DriverCommand tap();
    DriverCommand gesture();
    DriverCommand typing();
    DriverCommand notification();
    DriverCommand photo();
    DriverCommand wait();
    // Empty, short, or (when it may be) thousands of characters long.
    std::string randomText(bool mayBeLong);

    DriverHost& host_;
    Random rng_;  // the same course for a seed whichever library built it
    std::string pictures_;
    bool suspended_ = false;
};

// A command as one line of a script that parses back to it.
std::string scriptLine(const DriverCommand& c);

}  // namespace eng
