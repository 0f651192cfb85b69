// The host stand-ins on the entity's hot paths, measured in the binary that
// links them:
//   code_with_standins  one registration code through nwmngr_task_hdl with
//                       the real framework, log and property store, and the
//                       listener's thread taking both events 803 and freeing
//                       them (the run ends once it has); less code_in_entity
//                       (the null platform's binary) this is the stand-ins'
//                       share
//   log_line            one of the entity's debug lines, output off
//   property_get        one lookup of a set property
//   event_life          an event allocated, given a 188-byte record, freed
#include <string.h>

#include <string>

#include "base/nwmngr_ids.h"
#include "bench/code_scenario.h"
#include "bench/probe.h"
#include "platform/cutils/property_host.h"
#include "platform/log/log_host.h"
#include "platform/tafe/tafe_host.h"
#include "psreg/ps_reg_wire.h"

namespace {

constexpr int kIdleTimeoutMs = 10000;

// The entity logs on every path of this binary's benchmarks; each line is
// formatted whole, only not written (a write's cost is the system's).
const bool quiet = (alog_set_output_enabled(0), true);

class CodeWithStandins final : public Probe {
  public:
    ~CodeWithStandins() override {
        tafe_host_wait_idle(kIdleTimeoutMs);
        for (tafe_task_t *task : {&priv_.task, &listener_})
            if (task->impl != nullptr)
                tafe_task_exit(task);
    }
    std::string setup() override {
        if (tafe_task_init(&listener_, 0, TASK_ID_PS_REG_LISTENER) != 0 ||
            listener_.set_hdl(&listener_, drop, nullptr) != 0 ||
            tafe_task_init(&priv_.task, ENTITY_ID_NWMNGR, TASK_ID_NWMNGR) != 0)
            return "framework refused the tasks";
        return {};
    }
    void run(long n) override {
        for (long i = 0; i < n; i++)
            scenario_.send_code();
        tafe_host_wait_idle(kIdleTimeoutMs);
    }

  private:
    // The listener takes each line and is done with it.
    static int drop(tafe_task_t *, tafe_event_t *event, void *) {
        tafe_event_free(event);
        return 0;
    }

    tafe_task_t listener_{};
    nwmngr_priv_t priv_{};
    CodeScenario scenario_{priv_};
};

class LogLine final : public Probe {
  public:
    void run(long n) override {
        for (long i = 0; i < n; i++)
            __android_log_print(android_log_prio[8], android_log_tag[0],
                                " (%24.24s, %4d) [NWMNGR] ps state  %d -> %d(%s:%d)",
                                "default_urc_cgreg_cereg", 120, 1, 0, "default_urc_cgreg_cereg",
                                120);
    }
};

class PropertyGet final : public Probe {
  public:
    std::string setup() override {
        return property_set("persist.radio.ruv_dsbp_support", "1") == 0 ? "" : "property refused";
    }
    void run(long n) override {
        char value[PROPERTY_VALUE_MAX];
        for (long i = 0; i < n; i++) {
            property_get("persist.radio.ruv_dsbp_support", value, "0");
            keep(value);
        }
    }
};

class EventLife final : public Probe {
  public:
    void run(long n) override {
        ps_reg_state_t record{};
        for (long i = 0; i < n; i++) {
            tafe_event_t *event = tafe_event_alloc(nullptr);
            event_set_id(event, EVENT_NWMNGR_PS_REG_STATE_NOTIFY);
            event_set_data(event, &record, sizeof record);
            tafe_event_free(event);
        }
    }
};

const bool registered =
    add_probe(
        "code_with_standins", [] { return std::make_unique<CodeWithStandins>(); }, "", 256) &&
    add_probe("log_line", [] { return std::make_unique<LogLine>(); }) &&
    add_probe("property_get", [] { return std::make_unique<PropertyGet>(); }) &&
    add_probe("event_life", [] { return std::make_unique<EventLife>(); });

} // namespace
