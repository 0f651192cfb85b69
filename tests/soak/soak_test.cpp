// One long run of the whole entity on the framework stand-in: 100 000 mixed
// events from several requester threads to both tasks, against a modem that
// answers out of order, twice, with stale private data or not at all, an
// ePDG agent that answers once, twice or never, and a supplicant that
// answers, sends events first, sends nothing useful or resets.  Afterwards
// the entity must still answer exactly, and once it has exited no event may
// be alive, none freed twice and no descriptor left open.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "atcmd/atcmd_codec.h"
#include "atcmd/atcmd_wire.h"
#include "base/nwmngr_ids.h"
#include "entity/nwmngr.h"
#include "fuzz/record_checks.h"
#include "platform/cutils/property_host.h"
#include "platform/log/log_host.h"
#include "platform/peers/epdga_test_peer.h"
#include "platform/peers/wpa_test_peer.h"
#include "platform/tafe/tafe_host.h"
#include "psreg/op_profile.h"
#include "psreg/ps_reg_wire.h"
#include "tests/fake_modem/soak_policy.h"
#include "tests/support/peer_task.h"

namespace {

using namespace std::chrono_literals;
using nwmngr_test::EventPtr;
using nwmngr_test::PeerTask;
using nwmngr_test::soak_modem_figures;
using nwmngr_test::SOAK_MODEM_FLUSH;
using nwmngr_test::SoakModem;

// Floods both entity tasks from several threads while the modem, ePDG agent and supplicant
// misbehave, then checks that the entity still works and has leaked nothing. Each sender thread
// owns one Sender, which draws its events from its own seeded generator and sends them through its
// own peer task. A barrier stops the threads after each batch, lets the queues drain and changes
// how the peers behave. After the last batch the peers are made orderly, a fresh task checks exact
// answers, and the entity exits. Counts of live events, bad frees and descriptors are then
// compared with those taken at the start.
constexpr long kEvents = 100000;
constexpr int kSenders = 4;
// With 4 senders, 100000 / (4 * 500) gives 50 batches. kEvents must stay a multiple of kSenders *
// kBatch, or the division drops the rest and the final count of sent events fails.
constexpr long kBatch = 500; // events per sender between two quiet points
// The senders take 960 to 963, one id each, so kSenders must stay small enough not to reach the
// checker's 970.
constexpr int32_t kFirstSenderTask = 960;
constexpr int32_t kCheckerTask = 970;
constexpr int kIdleTimeoutMs = 60000;
// The same address in two spellings: the ePDG agent reports this one and the supplicant lists the
// one below. The Wi-Fi check at the end relies on the two being matched.
constexpr const char *kApMac = "0200000001AB";
constexpr const char *kApBssid = "02:00:00:00:01:ab";

// Returns -1 when the directory cannot be opened, which the caller's check for a positive count
// catches. Otherwise it counts the entries, leaving out the dot names: with descriptors 0, 1 and 2
// open it sees four, because opendir holds one itself, and returns 3.
int open_descriptors() {
    int n = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    while (const dirent *e = readdir(dir))
        if (e->d_name[0] != '.')
            n++;
    closedir(dir);
    return n - 1; // the directory's own descriptor
}

// Faults in what the entity sent, found on the peers' threads.
struct FaultLog {
    // Guards faults and checked, since the listener, the RU peer and the senders' peers all report
    // here from their own threads. The record is examined before the lock is taken, so the peers
    // wait for one another only while counting.
    std::mutex mu;
    std::vector<std::string> faults;
    long checked = 0;

    void check(tafe_event_t *event) {
        size_t len = 0;
        const auto *data = static_cast<const uint8_t *>(event_get_data(event, &len));
        const char *fault = nwmngr_record_fault(event_get_id(event), data, len);
        std::lock_guard<std::mutex> lock(mu);
        checked++;
        // Keeps the first 20 faults so that one repeated fault cannot flood the report; checked
        // goes on counting.
        if (fault != nullptr && faults.size() < 20)
            faults.push_back(std::to_string(event_get_id(event)) + ": " + fault);
    }
};

// A peer that checks each event it receives and frees it.
PeerTask::Responder checking(FaultLog &log) {
    // The log is captured by reference and must outlive each peer that uses this responder. The
    // test therefore declares it outside the block that holds the peers.
    return [&log](PeerTask &, tafe_event_t *event) {
        log.check(event);
        return false;
    };
}

std::vector<uint8_t> urc_payload(const std::string &text, bool with_zero = true) {
    return nwmngr_encode_urc_bytes(text, 1, 0, with_zero);
}

// Packs the values as 32-bit words in the host's byte order, the layout the entity's integer
// payloads have: words({1, 777777}) is 8 bytes.
std::vector<uint8_t> words(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> p(values.size() * 4);
    size_t i = 0;
    for (int32_t v : values) {
        memcpy(p.data() + i, &v, 4);
        i += 4;
    }
    return p;
}

// One sender's stream: every request of both tasks with right and wrong
// lengths, codes of every shape, triggers, fetches, forged answers.
class Sender {
  public:
    // The peer is kept by reference and must outlive the sender. One thread drives each sender, so
    // the generator and the counters need no lock.
    Sender(PeerTask &peer, uint32_t seed) : peer_(peer), rng_(seed) {}

    // kind is drawn from 0 to 99, so the gap between two bounds is a percentage: codes get 16,
    // Wi-Fi indications 24 - 16 = 8. Kinds below 52 go to the main task and the other 48 percent
    // to the cell-information task. Changing one bound shifts the share of its neighbour too.
    void send_one() {
        const int kind = pick(0, 99);
        if (kind < 16)
            send(TASK_ID_NWMNGR, EVENT_NWMNGR_URC, code());
        else if (kind < 24)
            send(TASK_ID_NWMNGR, EVENT_WIFI_STATE_IND, sized(WIFI_STATE_IND_LEN, {224, 226, 0, 1}));
        else if (kind < 32)
            send(TASK_ID_NWMNGR, EVENT_NWMNGR_SET_DATA_STATE, sized(SET_DATA_STATE_LEN, {0, 3, 8}));
        else if (kind < 38)
            send(TASK_ID_NWMNGR, EVENT_NWMNGR_SET_PS_REG_STATE_MODE, mode());
        else if (kind < 46)
            send(TASK_ID_NWMNGR, EVENT_NWMNGR_GET_PS_REG_STATE, bytes(pick(0, 8)));
        else if (kind < 50)
            send(TASK_ID_NWMNGR, EVENT_RU_NM_CGREG_REQ, sized(RU_NM_CGREG_REQ_LEN, {0, 2}));
        else if (kind < 52)
            send(TASK_ID_NWMNGR, pick(0, 1) ? uint32_t{EVENT_NWMNGR_TRIGGER_GET_CELL_INFO} : 4242u,
                 bytes(pick(0, 8)));
        else if (kind < 70)
            send(TASK_ID_NWMNGR_CELL_INFO, EVENT_NWMNGR_TRIGGER_GET_CELL_INFO, trigger());
        else if (kind < 86)
            send(TASK_ID_NWMNGR_CELL_INFO, EVENT_NWMNGR_GET_CELL_INFO, bytes(pick(0, 4)));
        else if (kind < 92)
            send(TASK_ID_NWMNGR_CELL_INFO, EVENT_MDMNGR_ATCMD_RSP, forged_answer());
        else if (kind < 97)
            send(TASK_ID_NWMNGR_CELL_INFO, EVENT_EPDGA_QUERY_AP_MAC_RSP, ap_mac());
        else
            send(TASK_ID_NWMNGR_CELL_INFO, pick(0, 1) ? uint32_t{EVENT_NWMNGR_URC} : 4243u,
                 bytes(pick(0, 16)));
    }

    long sent() const { return sent_; }
    long refused() const { return refused_; }

  private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // A refused event counts as sent as well, so the total still comes to kEvents and refusals
    // show up in their own check.
    void send(int32_t dest, uint32_t id, const std::vector<uint8_t> &payload) {
        if (peer_.send(dest, id, payload) < 0)
            refused_++;
        sent_++;
    }

    std::vector<uint8_t> bytes(size_t n) {
        std::vector<uint8_t> p(n);
        for (auto &b : p)
            b = static_cast<uint8_t>(pick(0, 255));
        return p;
    }

    // The right length most of the time, else one of the wrong ones.
    std::vector<uint8_t> sized(size_t right, std::initializer_list<size_t> wrong) {
        size_t n = right;
        // One payload in ten gets a wrong length from the list. For the Wi-Fi indication, right at
        // 225 bytes, the list holds one byte less, one more, none and a single one.
        if (pick(0, 9) == 0)
            n = *(wrong.begin() + pick(0, static_cast<int>(wrong.size()) - 1));
        std::vector<uint8_t> p(n, 0);
        // The first byte is 0 or 1 in three cases of four, and any byte value in the fourth; the
        // rest stays zero. An empty payload has no first byte to set.
        if (!p.empty())
            p[0] = static_cast<uint8_t>(pick(0, 3) == 0 ? pick(0, 255) : pick(0, 1));
        return p;
    }

    std::vector<uint8_t> mode() {
        std::vector<uint8_t> p = sized(SET_PS_REG_STATE_MODE_LEN, {0, 2, 5});
        if (p.size() == 4 && pick(0, 9) == 0)
            p[0] = 2; // an invalid mode
        return p;
    }

    // Shapes 0 to 3 are malformed or foreign, 1 in 20 each; the other 16 in 20 fill a status from
    // 0 to 5 into one of the formats. Each format has exactly one %d, which snprintf below depends
    // on.
    std::vector<uint8_t> code() {
        static const char *const kCodes[] = {
            "+CGREG: %d",
            "+CEREG: %d",
            "+CGREG: %d,\"1A2B\",\"01C3E4F5\",7",
            "+CEREG: %d,\"B2C1\",\"081F6A02\",7",
            "+CGREG: 2,%d,\"00C3\",\"0A2B3C4D\",2,\"01\",0,0",
        };
        const int shape = pick(0, 19);
        if (shape == 0) // the header at most: too short for a code
            return bytes(pick(0, static_cast<int>(urc_payload("", false).size())));
        if (shape == 1)
            return urc_payload("+COPS: 0,0,\"x\"");
        if (shape == 2)
            return urc_payload("no plus at all");
        // Up to 300 digits, far more than a status field needs, and half of the time the text has
        // no closing zero, so a reader must stop at the payload's length.
        if (shape == 3)
            return urc_payload("+CGREG: " + std::string(pick(0, 300), '7'), pick(0, 1) == 0);
        char line[128];
        snprintf(line, sizeof(line), kCodes[pick(0, 4)], pick(0, 5));
        return urc_payload(line, pick(0, 9) != 0);
    }

    // The table weights the RAT by repetition: 1 comes three times in eight, 3 twice, and 2, 0 and
    // 4 once each. A quarter of the triggers reuse serial 1, so duplicates occur; the others count
    // up from 1001. One in twenty is cut to 0 to 7 bytes, always short of the full 8.
    std::vector<uint8_t> trigger() {
        static const int32_t kRats[] = {1, 1, 1, 2, 3, 3, 0, 4};
        const int32_t rat = kRats[pick(0, 7)];
        const int32_t serial = pick(0, 3) == 0 ? 1 : ++serial_;
        std::vector<uint8_t> p = words({rat, serial});
        if (pick(0, 19) == 0)
            p.resize(pick(0, 7));
        return p;
    }

    // Imitates a modem answer that no command asked for. The private data is 0 a third of the time
    // and otherwise a number up to 1048576. One record in five is resized to anything from empty
    // to 8 bytes too long.
    std::vector<uint8_t> forged_answer() {
        // In this order, so that a seed makes the same stream.
        const uint64_t priv_data = pick(0, 2) == 0 ? 0 : static_cast<uint64_t>(pick(1, 1 << 20));
        const int32_t result = pick(0, 1);
        const atcmd_rsp_t rsp =
            nwmngr_encode_answer(priv_data, result, "\r\n+CGREG: 3,1,\"1A2B\",\"01C3\"\r\n");
        const std::span<const uint8_t> bytes = nwmngr_test::record_bytes(rsp);
        std::vector<uint8_t> p(bytes.begin(), bytes.end());
        if (pick(0, 4) == 0)
            p.resize(pick(0, static_cast<int>(sizeof(rsp)) + 8));
        return p;
    }

    // Sends the address in either spelling, with or without a closing zero, so the receiver has to
    // cope with both forms and cannot count on a terminator.
    std::vector<uint8_t> ap_mac() {
        std::string text = pick(0, 1) ? kApMac : "0a:1b:2c:3d:4e:5f";
        std::vector<uint8_t> p(text.begin(), text.end());
        if (pick(0, 1))
            p.push_back(0);
        return p;
    }

    PeerTask &peer_;
    std::mt19937 rng_;
    // Counted per sender, so different senders use the same serials. At 25000 events each, none
    // gets past 26000, which leaves the serials of the final checks unused.
    int32_t serial_ = 1000;
    long sent_ = 0;
    long refused_ = 0;
};

class Soak : public ::testing::Test {
  protected:
    void SetUp() override {
        alog_set_output_enabled(0);
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/nwmngr-soak-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        socket_dir_ = dir;
        setenv("NWMNGR_WIFI_SOCKET_DIR", dir, 1);
        unsetenv("NWMNGR_WIFI_SERVER_NAME");
        // A Wi-Fi-calling operator on a device with ePDG: every rule of the
        // registration notifications is in play.
        property_clear_all();
        property_set("ro.ruv_epdg_support", "1");
        property_set("persist.radio.ruv_dsbp_support", "1");
        property_set("persist.radio.sim.sbp", "8");
        // Comes after the properties are set, so that the profile is worked out from these values
        // and not from those of an earlier test.
        nwmngr_op_profile_reset();
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a failed removal cannot cut the rest
        // of the teardown short.
        std::error_code ec;
        std::filesystem::remove_all(socket_dir_, ec);
        unsetenv("NWMNGR_WIFI_SOCKET_DIR");
        property_clear_all();
        alog_set_output_enabled(1);
    }

    std::string socket_dir_;
};

// Uses EXPECT throughout, because ASSERT needs a function that returns void. When the reply is
// missing or has the wrong size the record comes back zeroed, and the caller's comparisons of
// serial and text then fail as well.
nw_rat_cell_info_t fetch_cell_info(PeerTask &checker) {
    nw_rat_cell_info_t record{};
    EXPECT_GE(checker.send(TASK_ID_NWMNGR_CELL_INFO, EVENT_NWMNGR_GET_CELL_INFO), 0);
    EventPtr reply = checker.wait_for(EVENT_NWMNGR_GET_CELL_INFO_RSP, 10s);
    EXPECT_NE(reply, nullptr);
    if (reply != nullptr) {
        size_t len = 0;
        const void *data = event_get_data(reply.get(), &len);
        EXPECT_EQ(len, sizeof(record));
        if (data != nullptr && len == sizeof(record))
            memcpy(&record, data, sizeof(record));
    }
    return record;
}

TEST_F(Soak, HundredThousandMixedEventsLeaveNothingBehind) {
    // The counters belong to the whole process, so the test keeps the starting values and judges
    // the differences at the end.
    const long live_at_start = tafe_host_live_events();
    const long bad_at_start = tafe_host_bad_frees();
    const int fds_at_start = open_descriptors();
    ASSERT_GT(fds_at_start, 0);

    FaultLog faults;
    long events_sent = 0;
    long refused = 0;
    soak_modem_figures modem_figures;
    {
        SoakModem modem(20240601);
        ASSERT_TRUE(modem.running());
        PeerTask listener(TASK_ID_PS_REG_LISTENER, {}, checking(faults));
        PeerTask ru(TASK_ID_RU, {}, checking(faults));
        epdga_test_peer epdga(kApMac);
        wpa_test_peer supplicant(socket_dir_ + "/wlan0");
        ASSERT_TRUE(listener.ok() && ru.ok() && epdga.ok());
        ASSERT_TRUE(supplicant.ok()) << supplicant.error();
        const std::vector<uint8_t> ht = {45, 2, 0x2c, 0x01};
        std::vector<uint8_t> ht_vht = ht;
        ht_vht.insert(ht_vht.end(), {191, 4, 0xb2, 0xf9, 0x81, 0x33});
        // Of the two networks only this one has both the agent's address and the longer element
        // list. The rat_type 10 expected at the end thus shows that the entry was chosen by
        // address.
        supplicant.add_bss({kApBssid, 5180, ht_vht});
        supplicant.add_bss({"0a:1b:2c:3d:4e:5f", 2412, ht});

        nwmngr_entity_t entity{};
        ASSERT_EQ(nwmngr_entity_init(&entity, nullptr), &entity);
        auto *priv = static_cast<nwmngr_priv_t *>(entity.priv);

        std::vector<std::unique_ptr<PeerTask>> peers;
        std::vector<std::unique_ptr<Sender>> senders;
        // Peers are held by pointer because each Sender refers to its peer, and a growing vector
        // would otherwise move the peers. The seeds are the multiples 7919, 15838, 23757 and
        // 31676, so the streams differ but are drawn alike in each run.
        for (int i = 0; i < kSenders; i++) {
            peers.push_back(std::make_unique<PeerTask>(
                kFirstSenderTask + i, std::initializer_list<uint32_t>{}, checking(faults)));
            ASSERT_TRUE(peers.back()->ok());
            senders.push_back(std::make_unique<Sender>(*peers.back(), 7919u * (i + 1)));
        }

        // Between batches every queue drains and the peers change their
        // manners; within a batch the senders race one another.
        const long batches = kEvents / (kSenders * kBatch);
        std::mt19937 phase_rng(4711);
        bool quiet_ok = true;
        // std::barrier requires a completion function that cannot throw. It runs once per batch
        // while all the senders are blocked, so it may use phase_rng and quiet_ok without a lock.
        auto quiet_point = [&]() noexcept {
            PeerTask &any = *peers[0];
            // The flush must come before the wait: answers the modem holds back are in no queue,
            // and the tasks could look idle with those still to come.
            any.send(TASK_ID_MDMNGR, SOAK_MODEM_FLUSH);
            // The && skips the wait once one has failed, so a stuck task costs one timeout of 60
            // seconds and not one for each remaining batch.
            quiet_ok = quiet_ok && tafe_host_wait_idle(kIdleTimeoutMs) == 0;
            static const wpa_peer_reply kReplies[] = {
                wpa_peer_reply::normal, wpa_peer_reply::normal, wpa_peer_reply::empty,
                wpa_peer_reply::oversized, wpa_peer_reply::reset};
            supplicant.set_reply(kReplies[phase_rng() % 5]);
            supplicant.set_events_before_reply(static_cast<int>(phase_rng() % 3));
            epdga.set_answers(static_cast<int>(phase_rng() % 3));
        };
        std::barrier sync(kSenders, quiet_point);
        std::vector<std::thread> threads;
        for (int i = 0; i < kSenders; i++) {
            // i is captured by value because the loop changes it while the threads are already
            // running.
            threads.emplace_back([&, i] {
                for (long b = 0; b < batches; b++) {
                    for (long n = 0; n < kBatch; n++)
                        senders[i]->send_one();
                    // The last batch ends here too, so held answers are released and the queues
                    // are drained before the threads finish.
                    sync.arrive_and_wait();
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        // Checked after the joins: an ASSERT returns from the test, and destroying a thread that
        // has not been joined would end the process.
        ASSERT_TRUE(quiet_ok) << "the tasks did not come to rest between batches";
        for (const auto &s : senders) {
            events_sent += s->sent();
            refused += s->refused();
        }
        EXPECT_EQ(refused, 0) << "the entity's tasks refused events";

        // The state words hold legal values whatever came in.
        EXPECT_GE(priv->ps_reg_mode, 1);
        EXPECT_LE(priv->ps_reg_mode, 3);
        EXPECT_TRUE(priv->wifi_state == 0 || priv->wifi_state == 1);
        EXPECT_TRUE(priv->data_state == 0 || priv->data_state == 1);

        // And the entity still answers exactly.
        modem.set_orderly(true);
        modem.set_stat(5);
        epdga.set_answers(1);
        supplicant.set_reply(wpa_peer_reply::normal);
        supplicant.set_events_before_reply(1);
        // A new task with an empty queue, so no late answer from the run can pass for an answer to
        // the checks below.
        PeerTask checker(kCheckerTask);
        ASSERT_TRUE(checker.ok());
        const uint8_t wifi_on[WIFI_STATE_IND_LEN] = {1};
        ASSERT_GE(checker.send(TASK_ID_NWMNGR, EVENT_WIFI_STATE_IND, wifi_on), 0);
        ASSERT_GE(checker.send(TASK_ID_NWMNGR, EVENT_NWMNGR_SET_DATA_STATE, words({1})), 0);
        ASSERT_NE(checker.wait_for(EVENT_NWMNGR_SET_DATA_STATE_RSP, 10s), nullptr);
        ASSERT_GE(checker.send(TASK_ID_NWMNGR, EVENT_NWMNGR_SET_PS_REG_STATE_MODE, words({1})), 0);
        // The answer carries the same event id as the request, as the registration query's does
        // further down; the word 0 in it tells the two apart.
        EventPtr mode_reply = checker.wait_for(EVENT_NWMNGR_SET_PS_REG_STATE_MODE, 10s);
        ASSERT_NE(mode_reply, nullptr);
        EXPECT_EQ(nwmngr_test::event_bytes(mode_reply.get()), words({0}));
        // The code carries the status alone, so the 1A2B expected in lac below cannot have come
        // from it.
        ASSERT_GE(checker.send(TASK_ID_NWMNGR, EVENT_NWMNGR_URC, urc_payload("+CGREG: 5")), 0);
        ASSERT_GE(checker.send(TASK_ID_NWMNGR, EVENT_NWMNGR_GET_PS_REG_STATE), 0);
        EventPtr reg = checker.wait_for(EVENT_NWMNGR_GET_PS_REG_STATE, 10s);
        ASSERT_NE(reg, nullptr);
        ps_reg_state_t state{};
        ASSERT_EQ(nwmngr_test::event_bytes(reg.get()).size(), sizeof(state));
        memcpy(&state, nwmngr_test::event_bytes(reg.get()).data(), sizeof(state));
        EXPECT_EQ(state.result, 1);
        EXPECT_EQ(state.stat, 5);
        EXPECT_STREQ(state.lac, "1A2B");
        EXPECT_EQ(state.wifi_state, 1);
        EXPECT_EQ(state.data_state, 1);
        EXPECT_EQ(state.is_wfc_support, 1);
        // The private fields are written on the entity's own task, so the test lets it come to
        // rest before reading them.
        ASSERT_EQ(tafe_host_wait_idle(kIdleTimeoutMs), 0);
        EXPECT_EQ(priv->ps_reg_mode, 3);
        EXPECT_EQ(priv->wifi_state, 1);
        EXPECT_EQ(priv->data_state, 1);
        EXPECT_EQ(priv->ps_state, 5);

        ASSERT_GE(checker.send(TASK_ID_NWMNGR_CELL_INFO, EVENT_NWMNGR_TRIGGER_GET_CELL_INFO,
                               words({1, 777777})),
                  0);
        // The trigger's result is fetched with a separate request, so the query must have finished
        // first or the fetch could return the previous record. Serial 777777 then proves that the
        // record belongs to this trigger.
        ASSERT_EQ(tafe_host_wait_idle(kIdleTimeoutMs), 0);
        nw_rat_cell_info_t cell = fetch_cell_info(checker);
        EXPECT_EQ(cell.status, 0);
        EXPECT_EQ(cell.serrial_no, 777777);
        EXPECT_EQ(cell.rat_type, 1);
        EXPECT_STREQ(cell.plmn, "46692");
        EXPECT_STREQ(cell.lac, "1A2B");
        EXPECT_STREQ(cell.ci, "01C3E4F5");

        ASSERT_GE(checker.send(TASK_ID_NWMNGR_CELL_INFO, EVENT_NWMNGR_TRIGGER_GET_CELL_INFO,
                               words({2, 777778})),
                  0);
        ASSERT_EQ(tafe_host_wait_idle(kIdleTimeoutMs), 0);
        cell = fetch_cell_info(checker);
        EXPECT_EQ(cell.status, 0);
        EXPECT_EQ(cell.serrial_no, 777778);
        EXPECT_EQ(cell.rat_type, 10) << "802.11ac from the supplicant";
        EXPECT_STREQ(cell.ap_mac, kApMac);

        // Exit comes while the modem and the other peers still run, so a command the entity has
        // under way can still be answered. priv must not be used after this.
        nwmngr_entity_exit(&entity);
        EXPECT_EQ(entity.id, 0);
        modem_figures = modem.figures();
        checker.stop();
        for (auto &p : peers)
            p->stop();
    }
    // The block has closed and its peers are gone, but events may still be in flight; counting
    // before they settle would report false leaks.
    ASSERT_EQ(tafe_host_wait_idle(kIdleTimeoutMs), 0);

    const long live_at_end = tafe_host_live_events() - live_at_start;
    const long bad_frees = tafe_host_bad_frees() - bad_at_start;
    const int fds_at_end = open_descriptors() - fds_at_start;
    printf(
        "soak: events sent %ld, records checked %ld, modem commands %ld (held %ld, duplicated %ld, "
        "stale %ld, dropped %ld, errors %ld)\n",
        events_sent, faults.checked, modem_figures.commands, modem_figures.held,
        modem_figures.duplicated, modem_figures.stale, modem_figures.dropped, modem_figures.errors);
    printf("soak: events alive at the end %ld, freed twice %ld, descriptors open at the end %d\n",
           live_at_end, bad_frees, fds_at_end);
    RecordProperty("events_sent", std::to_string(events_sent));
    RecordProperty("events_alive_at_end", std::to_string(live_at_end));
    RecordProperty("descriptors_open_at_end", std::to_string(fds_at_end));

    // Counts the senders' events alone; the checker's requests and the flushes go through their
    // peers directly and are not included.
    EXPECT_EQ(events_sent, kEvents);
    // The peers' threads only collected these; they are reported here, on the test's own thread,
    // once those peers are gone.
    for (const std::string &f : faults.faults)
        ADD_FAILURE() << "unsound record: " << f;
    EXPECT_EQ(live_at_end, 0) << "events leaked";
    EXPECT_EQ(bad_frees, 0) << "events freed twice";
    EXPECT_EQ(fds_at_end, 0) << "descriptors left open";
}

} // namespace
