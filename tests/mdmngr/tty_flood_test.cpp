// A modem that floods its terminal with codes, through the tty modem and
// task 105 into a task that does what the entity's main task does: the
// framework's bounded queue holds the reader back, so the terminal and the
// modem take the excess and nothing is lost; and while the task waits for
// an AT answer with its queue full, the answer gets through and what could
// not be queued is dropped, counted and logged.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "atcmd/atcmd_channel.h"
#include "atcmd/atcmd_wire.h"
#include "platform/log/log_host.h"
#include "platform/mdmngr/mdmngr_host.h"
#include "platform/tafe/tafe_host.h"
#include "tests/mdmngr/tty_flood_modem.h"
#include "tests/platform/tafe_test_task.h"
#include "tests/support/event_leak_check.h"

namespace {

using mdmngr_test::FloodModem;
using nwmngr_test::TestTask;
using namespace std::chrono_literals;

// Many times what the terminal's buffers and the queue hold together.
constexpr uint64_t kCodes = 40000;
constexpr int32_t kTask = 381;
constexpr uint32_t kCodeEvent = 104;
constexpr const char *kAnswerLine = "+CGREG: 2,1,\"1A2B\",\"CAFE0001\",7";

// The i-th code carries i, so its place in the flood is seen where it lands.
std::string flood_code(uint64_t i) {
    char text[64];
    snprintf(text, sizeof text, "+CEREG: 1,\"2B3C\",\"%08" PRIX64 "\",7", i);
    return text;
}

std::string answer(const std::string &command) {
    if (command == "AT+CGREG?")
        return std::string("\r\n") + kAnswerLine + "\r\n\r\nOK\r\n";
    return "\r\nOK\r\n";
}

// The codes a task receives, by the number each carries; other lines apart.
struct Received {
    std::mutex mu;
    std::vector<uint64_t> numbers;
    std::vector<std::string> others;

    void take(tafe_event_t *event) {
        size_t len = 0;
        const auto *data = static_cast<const char *>(event_get_data(event, &len));
        const std::string text = data != nullptr && len > ATCMD_URC_HEADER_LEN
                                     ? std::string(data + ATCMD_URC_HEADER_LEN)
                                     : std::string();
        uint64_t n = 0;
        std::lock_guard lock(mu);
        if (sscanf(text.c_str(), "+CEREG: 1,\"2B3C\",\"%" SCNx64 "\",7", &n) == 1)
            numbers.push_back(n);
        else
            others.push_back(text);
    }
    size_t count() {
        std::lock_guard lock(mu);
        return numbers.size();
    }
};

// A tty modem on the flood modem's terminal, with task 105 in front of it.
struct Rig {
    explicit Rig(FloodModem &modem) {
        std::string error;
        EXPECT_EQ(tty.open(modem.path(), &error), 0) << error;
        EXPECT_TRUE(host.started());
    }
    mdmngr::TtyModem tty{5s};
    mdmngr::MdmngrHost host{tty};
};

// Task kTask subscribed to the flood's codes.  Its handler waits at the
// gate before it takes its first event, then runs first (if given).
struct GatedTask {
    explicit GatedTask(std::function<void(tafe_task_t *)> first = nullptr)
        : first_(std::move(first)) {}
    // A test that fails early leaves no handler waiting.
    ~GatedTask() {
        if (!gate.try_wait())
            gate.count_down();
    }
    bool ok() {
        return task.init_result() == 0 &&
               tafe_atmngr_subscribe_urc(task.task(), "+CEREG", kCodeEvent, 1) == 0;
    }

    Received got;
    std::latch gate{1};
    std::function<void(tafe_task_t *)> first_;
    TestTask task{kTask, [this](tafe_task_t *t, tafe_event_t *ev) {
                      if (!gate.try_wait()) {
                          gate.wait();
                          if (first_)
                              first_(t);
                      }
                      got.take(ev);
                      tafe_event_free(ev);
                  }};
};

bool wait_until(const std::function<bool()> &done) {
    for (int i = 0; i < 12000 && !done(); i++)
        std::this_thread::sleep_for(5ms);
    return done();
}

TEST(TtyFlood, TheReaderIsHeldBackAndEveryCodeArrivesInOrder) {
    nwmngr_test::EventLeakCheck leaks;
    FloodModem modem(kCodes, flood_code, answer);
    ASSERT_FALSE(modem.path().empty());
    GatedTask subscriber;
    Received &got = subscriber.got;
    ASSERT_TRUE(subscriber.ok());
    {
        Rig rig(modem);
        modem.start();

        ASSERT_TRUE(wait_until([] { return tafe_host_task_queued(kTask) == TAFE_QUEUE_MAX; }));
        // However long the test takes to look again, the queue and the
        // terminal hold what they can and the modem waits with the rest.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(tafe_host_task_queued(kTask), TAFE_QUEUE_MAX);
        EXPECT_LT(modem.written(), kCodes) << "the reader read on with the queue full";
        subscriber.gate.count_down();

        ASSERT_TRUE(modem.wait_written(60s));
        ASSERT_TRUE(wait_until([&] { return got.count() == kCodes; })) << got.count();
        const mdmngr::CodeCounts counts = mdmngr::mdmngr_host_code_counts();
        EXPECT_EQ(counts.sent, kCodes);
        EXPECT_EQ(counts.dropped, 0u);
    }
    std::lock_guard lock(got.mu);
    for (uint64_t i = 0; i < got.numbers.size(); i++)
        ASSERT_EQ(got.numbers[i], i) << "lost or out of order";
    EXPECT_TRUE(got.others.empty());
}

TEST(TtyFlood, StoppingTheModemManagerEndsACodeThatWaitsForRoom) {
    nwmngr_test::EventLeakCheck leaks;
    FloodModem modem(kCodes, flood_code, answer);
    ASSERT_FALSE(modem.path().empty());
    GatedTask subscriber;
    ASSERT_TRUE(subscriber.ok());
    mdmngr::TtyModem tty(5s);
    std::string error;
    ASSERT_EQ(tty.open(modem.path(), &error), 0) << error;
    ASSERT_EQ(mdmngr::mdmngr_host_start(tty), 0);
    modem.start();
    ASSERT_TRUE(wait_until([] { return tafe_host_task_queued(kTask) == TAFE_QUEUE_MAX; }));

    // The reader waits in a send to the full queue, the handler on the gate.
    auto stopped = std::async(std::launch::async, [] { mdmngr::mdmngr_host_stop(); });
    EXPECT_EQ(stopped.wait_for(30s), std::future_status::ready) << "the stop waited for room";
    subscriber.gate.count_down();
    stopped.get();
    EXPECT_GE(mdmngr::mdmngr_host_code_counts().dropped, 1u);
    tty.close();
}

TEST(TtyFlood, AnAnswerGetsThroughToATaskThatWaitsWithItsQueueFull) {
    nwmngr_test::EventLeakCheck leaks;
    FloodModem modem(kCodes, flood_code, answer);
    ASSERT_FALSE(modem.path().empty());
    int32_t at_result = 1;
    char at_line[128] = {};
    // As the entity's main task does: a command, and its answer awaited on
    // the task's own queue.
    GatedTask subscriber([&](tafe_task_t *t) {
        at_result =
            nwmngr_send_atcmd(t, "AT+CGREG?", at_line, static_cast<int32_t>(sizeof at_line));
    });
    Received &got = subscriber.got;
    ASSERT_TRUE(subscriber.ok());
    // The answer's own line also comes as a code (mode 4), sent by task 105
    // to the full queue before the answer.
    ASSERT_EQ(tafe_atmngr_subscribe_urc(subscriber.task.task(), "+CGREG", kCodeEvent, 4), 0);
    alog_capture_start();
    mdmngr::CodeCounts counts;
    {
        Rig rig(modem);
        modem.start();
        ASSERT_TRUE(wait_until([] { return tafe_host_task_queued(kTask) == TAFE_QUEUE_MAX; }));
        subscriber.gate.count_down();
        ASSERT_TRUE(modem.wait_written(60s));
        ASSERT_TRUE(wait_until([&] {
            const mdmngr::CodeCounts now = mdmngr::mdmngr_host_code_counts();
            return now.sent + now.dropped == kCodes + 1 && tafe_host_wait_idle(0) == 0;
        }));
        counts = mdmngr::mdmngr_host_code_counts();
    }
    const std::vector<alog_line> lines = alog_capture_take();

    EXPECT_EQ(at_result, 0);
    EXPECT_STREQ(at_line, kAnswerLine);
    std::lock_guard lock(got.mu);
    EXPECT_EQ(got.others, std::vector<std::string>{kAnswerLine});
    EXPECT_GT(counts.dropped, 0u) << "the reader read on while the task waited";
    EXPECT_EQ(counts.sent, got.numbers.size() + 1);
    EXPECT_EQ(got.numbers.size() + counts.dropped, kCodes);
    for (size_t i = 1; i < got.numbers.size(); i++)
        ASSERT_LT(got.numbers[i - 1], got.numbers[i]) << "out of order at " << i;

    // Each run of drops is logged where it starts and where it ends (the
    // last one may end only with the flood), and the counts at the stop.
    const std::string start = "codes to task 381 dropped: its queue is full while it waits";
    const std::string end = "codes to task 381 go through again; dropped meanwhile: ";
    size_t starts = 0, ends = 0;
    uint64_t ended = 0;
    for (const alog_line &l : lines) {
        starts += l.msg == start ? 1 : 0;
        if (l.msg.starts_with(end)) {
            ends++;
            ended += std::stoull(l.msg.substr(end.size()));
        }
    }
    EXPECT_GE(starts, 1u);
    EXPECT_TRUE(ends == starts || ends + 1 == starts) << starts << " runs, " << ends << " ended";
    EXPECT_LE(ended, counts.dropped);
    const std::string stop = "codes sent: " + std::to_string(counts.sent) +
                             ", dropped: " + std::to_string(counts.dropped);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const alog_line &l) { return l.msg == stop; }),
              1);
}

} // namespace
