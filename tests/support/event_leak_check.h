// Checks that a test leaves the framework as it found it: no event leaked
// and no bad free.  Declare it first in a test body, so that it is checked
// after every PeerTask and entity of the test is gone:
//
//     EventLeakCheck leaks;
//     PeerTask peer(201);
//     ...
//
// or call verify() where the test wants it.  Both wait for the framework
// to be idle first.
#pragma once

#include <chrono>

#include <gtest/gtest.h>

namespace nwmngr_test {

class EventLeakCheck {
  public:
    explicit EventLeakCheck(std::chrono::milliseconds idle_timeout = std::chrono::seconds(5));
    ~EventLeakCheck();
    EventLeakCheck(const EventLeakCheck &) = delete;
    EventLeakCheck &operator=(const EventLeakCheck &) = delete;

    // Adds a gtest failure for every difference; true when there is none.
    // The destructor checks again only if verify() was never called.
    bool verify();

  private:
    std::chrono::milliseconds idle_timeout_;
    long live_at_start_;
    long bad_frees_at_start_;
    bool verified_ = false;
};

// The same as a fixture: checked in TearDown, so keep the test's peers
// inside the test body, where they are gone by then.
class EventLeakTest : public ::testing::Test {
  protected:
    void TearDown() override { leaks_.verify(); }

  private:
    EventLeakCheck leaks_;
};

} // namespace nwmngr_test
