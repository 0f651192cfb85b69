// Fails the test when it leaves a descriptor open.  Declare it first, so it
// is checked after everything else the test holds has gone.
#pragma once

#include <gtest/gtest.h>

#include "tests/mdmngr/sim_process.h"

namespace mdmngr_test {

class DescriptorCheck {
  public:
    DescriptorCheck() : at_start_(open_descriptor_count()) {}
    ~DescriptorCheck() { EXPECT_EQ(open_descriptor_count(), at_start_) << "descriptor left open"; }

  private:
    int at_start_;
};

} // namespace mdmngr_test
